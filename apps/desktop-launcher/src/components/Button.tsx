import type { ButtonHTMLAttributes, ReactNode } from "react";
import { Icon, Spinner } from "./Icon";
import type { IconName } from "./icons";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "danger";

type NativeButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type">;

export interface ButtonProps extends NativeButtonProps {
  variant?: ButtonVariant;
  size?: "sm" | "md" | "lg";
  icon?: IconName;
  busy?: boolean;
  type?: "button" | "submit" | "reset";
  children?: ReactNode;
}

export function Button({
  variant = "secondary",
  size = "md",
  icon,
  busy = false,
  type = "button",
  disabled,
  className,
  children,
  ...rest
}: ButtonProps) {
  const classes = `dnv-button dnv-button--${variant} dnv-button--${size}${className ? ` ${className}` : ""}`;
  return (
    <button
      {...rest}
      type={type}
      className={classes}
      disabled={disabled === true || busy}
      aria-busy={busy ? true : undefined}
    >
      {busy ? <Spinner /> : icon !== undefined && <Icon name={icon} size="sm" />}
      <span className="dnv-button__label">{children}</span>
    </button>
  );
}

export interface IconButtonProps extends NativeButtonProps {
  icon: IconName;
  label: string;
  variant?: ButtonVariant;
  size?: "sm" | "md";
  type?: "button" | "submit" | "reset";
}

export function IconButton({
  icon,
  label,
  variant = "ghost",
  size = "md",
  type = "button",
  className,
  ...rest
}: IconButtonProps) {
  const classes = `dnv-icon-button dnv-button--${variant} dnv-icon-button--${size}${className ? ` ${className}` : ""}`;
  return (
    <button {...rest} type={type} className={classes} aria-label={label} title={label}>
      <Icon name={icon} />
    </button>
  );
}
