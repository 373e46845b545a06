import { useRef, type CSSProperties } from "react";
import { useI18n } from "../i18n/I18nProvider";

/** The largest value seen for the current key; a new key starts afresh. */
export function useMonotonicMax(value: number, key: string): number {
  const state = useRef<{ key: string; max: number } | null>(null);
  const current = state.current;
  if (current === null || current.key !== key) state.current = { key, max: value };
  else if (value > current.max) current.max = value;
  return state.current!.max;
}

function clampFraction(value: number): number {
  // A value that is not a number shows as no progress rather than "NaN%".
  return Number.isNaN(value) ? 0 : Math.min(1, Math.max(0, value));
}

export function ProgressBar({
  value,
  label,
  valueText,
  resetKey = "",
  live = false,
}: {
  value: number | null;
  label: string;
  valueText?: string;
  resetKey?: string;
  live?: boolean;
}) {
  const { t, number } = useI18n();
  const indeterminate = value === null;
  const shown = useMonotonicMax(indeterminate ? 0 : clampFraction(value), resetKey);
  const classes = ["dnv-progress", indeterminate && "dnv-progress--indeterminate", live && !indeterminate && "dnv-progress--live"];
  const style = { "--dnv-progress": String(indeterminate ? 1 : shown) } as CSSProperties;
  return (
    <div
      className={classes.filter(Boolean).join(" ")}
      style={style}
      role="progressbar"
      aria-label={label}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={indeterminate ? undefined : Math.round(shown * 100)}
      aria-valuetext={
        indeterminate ? t("ui.progress.indeterminate") : (valueText ?? number(shown, { style: "percent" }))
      }
    >
      <div className="dnv-progress__fill" />
      {live && !indeterminate && <span className="dnv-progress__sheen" aria-hidden="true" />}
    </div>
  );
}
