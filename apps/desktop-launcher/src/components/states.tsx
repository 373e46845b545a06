import type { ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import type { Tone } from "./Badge";
import { Button } from "./Button";
import { Icon } from "./Icon";
import type { IconName } from "./icons";

export const NOTICE_ICONS: Readonly<Record<Tone, IconName>> = Object.freeze({
  neutral: "info",
  accent: "info",
  info: "info",
  success: "check-circle",
  warning: "warning",
  danger: "error",
});

export function Notice({
  tone = "info",
  icon,
  title,
  children,
  action,
}: {
  tone?: Tone;
  icon?: IconName;
  title?: ReactNode;
  children?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className={`dnv-notice dnv-notice--${tone}`} role={tone === "danger" ? "alert" : "status"}>
      <Icon name={icon ?? NOTICE_ICONS[tone]} />
      <div className="dnv-notice__text">
        {title !== undefined && <p className="dnv-notice__title">{title}</p>}
        <div>{children}</div>
      </div>
      {action !== undefined && <div className="dnv-notice__action">{action}</div>}
    </div>
  );
}

export function EmptyState({
  icon = "info",
  title,
  description,
  action,
}: {
  icon?: IconName;
  title: ReactNode;
  description?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className="dnv-empty">
      <Icon name={icon} size="xl" />
      <h2 className="dnv-empty__title">{title}</h2>
      {description !== undefined && <div className="dnv-empty__description">{description}</div>}
      {action !== undefined && <div className="dnv-empty__action">{action}</div>}
    </div>
  );
}

export function ErrorState({ title, message, onRetry }: { title?: ReactNode; message: ReactNode; onRetry?: () => void }) {
  const { t } = useI18n();
  return (
    <div className="dnv-empty dnv-empty--error" role="alert">
      <Icon name="error" size="xl" />
      <h2 className="dnv-empty__title">{title ?? t("ui.state.error")}</h2>
      <p className="dnv-empty__description">{message}</p>
      {onRetry !== undefined && (
        <div className="dnv-empty__action">
          <Button variant="primary" icon="refresh" onClick={onRetry}>
            {t("ui.action.retry")}
          </Button>
        </div>
      )}
    </div>
  );
}

export function SyntheticBanner() {
  const { t } = useI18n();
  return (
    <div className="dnv-synthetic-banner" role="note">
      <Icon name="info" size="sm" />
      {t("ui.banner.synthetic")}
    </div>
  );
}

export type SkeletonVariant = "text" | "title" | "block" | "card";

export function Skeleton({ variant = "text", lines = 1 }: { variant?: SkeletonVariant; lines?: number }) {
  if (variant === "card") {
    return (
      <div className="dnv-skeleton-card" aria-hidden="true">
        <span className="dnv-skeleton dnv-skeleton--block" />
        <span className="dnv-skeleton dnv-skeleton--title" />
        <span className="dnv-skeleton dnv-skeleton--text" />
        <span className="dnv-skeleton dnv-skeleton--text dnv-skeleton--short" />
      </div>
    );
  }
  if (variant === "text" && lines > 1) {
    return (
      <span className="dnv-skeleton-lines" aria-hidden="true">
        {Array.from({ length: lines }, (_, index) => (
          <span
            key={index}
            className={`dnv-skeleton dnv-skeleton--text${index === lines - 1 ? " dnv-skeleton--short" : ""}`}
          />
        ))}
      </span>
    );
  }
  return <span className={`dnv-skeleton dnv-skeleton--${variant}`} aria-hidden="true" />;
}

export function LoadingRegion({ children }: { children?: ReactNode }) {
  const { t } = useI18n();
  return (
    <div className="dnv-loading" role="status" aria-busy="true">
      <span className="dnv-visually-hidden">{t("ui.state.loading")}</span>
      {children}
    </div>
  );
}
