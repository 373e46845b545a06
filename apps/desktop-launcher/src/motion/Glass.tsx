import type { ElementType, ReactNode } from "react";

export interface GlassProps {
  tier?: 1 | 2;
  as?: ElementType;
  className?: string;
  label?: string;
  children?: ReactNode;
}

/** A lit glass surface: its content, then the rim light and the caustic layers. */
export function Glass({ tier = 1, as: Element = "div", className, label, children }: GlassProps) {
  const classes = `dnv-glass dnv-glass--t${tier}${className ? ` ${className}` : ""}`;
  return (
    <Element className={classes} data-glass="" aria-label={label}>
      {children}
      <span className="dnv-glass__rim" aria-hidden="true">
        <i />
      </span>
      <span className="dnv-glass__caustic" aria-hidden="true" />
    </Element>
  );
}
