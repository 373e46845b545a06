import type { ReactNode } from "react";
import { Icon } from "./Icon";
import type { IconName } from "./icons";

export type Tone = "neutral" | "accent" | "info" | "success" | "warning" | "danger";

export function Badge({ tone = "neutral", icon, children }: { tone?: Tone; icon?: IconName; children?: ReactNode }) {
  return (
    <span className={`dnv-badge dnv-badge--${tone}`}>
      {icon !== undefined && <Icon name={icon} size="sm" />}
      {children}
    </span>
  );
}

export function StatusLabel({ tone, icon, label }: { tone: Tone; icon: IconName; label: ReactNode }) {
  return (
    <span className={`dnv-status dnv-status--${tone}`}>
      <Icon name={icon} size="sm" />
      <span>{label}</span>
    </span>
  );
}
