import { useId, type ReactNode } from "react";
import { Icon } from "./Icon";
import type { IconName } from "./icons";

export type Gap = "none" | "xs" | "sm" | "md" | "lg" | "xl";

export function Page({
  title,
  description,
  width = "full",
  children,
}: {
  title: ReactNode;
  description?: ReactNode;
  width?: "full" | "form";
  children?: ReactNode;
}) {
  return (
    <div className={width === "form" ? "dnv-page dnv-page--form" : "dnv-page"}>
      <header className="dnv-page__header">
        <div className="dnv-page__heading">
          <h1>{title}</h1>
          {description !== undefined && <div className="dnv-page__description">{description}</div>}
        </div>
      </header>
      <div className="dnv-page__content">{children}</div>
    </div>
  );
}

export function Section({ title, actions, children }: { title?: ReactNode; actions?: ReactNode; children?: ReactNode }) {
  const hasHeader = title !== undefined || actions !== undefined;
  return (
    <section className="dnv-section">
      {hasHeader && (
        <header className="dnv-section__header">
          <div>{title !== undefined && <h2 className="dnv-section__title">{title}</h2>}</div>
          {actions !== undefined && <div className="dnv-section__actions">{actions}</div>}
        </header>
      )}
      {children}
    </section>
  );
}

export function Stack({ gap = "md", children }: { gap?: Gap; children?: ReactNode }) {
  return <div className={`dnv-stack dnv-gap--${gap}`}>{children}</div>;
}

export function Cluster({
  gap = "sm",
  justify = "start",
  align = "center",
  children,
}: {
  gap?: Gap;
  justify?: "start" | "between" | "end";
  align?: "start" | "center" | "end";
  children?: ReactNode;
}) {
  return <div className={`dnv-cluster dnv-gap--${gap} dnv-justify--${justify} dnv-align--${align}`}>{children}</div>;
}

export function Panel({
  title,
  description,
  icon,
  children,
}: {
  title: ReactNode;
  description?: ReactNode;
  icon?: IconName;
  children?: ReactNode;
}) {
  const titleId = `dnv-panel-${useId()}`;
  return (
    <section className="dnv-panel" aria-labelledby={titleId}>
      <header className="dnv-panel__header">
        {icon !== undefined && (
          <span className="dnv-panel__icon" aria-hidden="true">
            <Icon name={icon} />
          </span>
        )}
        <div>
          <h2 className="dnv-panel__title" id={titleId}>
            {title}
          </h2>
          {description !== undefined && <div className="dnv-panel__description">{description}</div>}
        </div>
      </header>
      <div className="dnv-panel__body">{children}</div>
    </section>
  );
}

export function CardGrid({
  feature = false,
  wide = false,
  children,
}: {
  feature?: boolean;
  wide?: boolean;
  children?: ReactNode;
}) {
  const classes = ["dnv-grid", "dnv-gap--md", feature && "dnv-grid--feature", wide && "dnv-grid--wide"];
  return <div className={classes.filter(Boolean).join(" ")}>{children}</div>;
}

export function FilterBar({
  search,
  controls,
  filters,
  label,
}: {
  search?: ReactNode;
  controls?: ReactNode;
  filters?: ReactNode;
  label: string;
}) {
  return (
    <div className="dnv-filter-bar">
      <div className="dnv-filter-bar__row">
        <div className="dnv-filter-bar__search">{search}</div>
        {controls}
      </div>
      <div className="dnv-filter-bar__filters" role="group" aria-label={label}>
        {filters}
      </div>
    </div>
  );
}
