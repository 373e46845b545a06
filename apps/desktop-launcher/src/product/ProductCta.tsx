import { useCallback } from "react";
import type { ProductAction, ProductActions, Reason } from "../bridge/records";
import { Button } from "../components/Button";
import { Icon } from "../components/Icon";
import { actionKey, secondaryKey } from "../i18n/keys";
import { useI18n } from "../i18n/I18nProvider";
import { primaryLook, reasonText, secondaryIcon } from "./looks";

/** The text of a reason object, in the current language. */
export function useReasonText(): (reason: Reason) => string {
  const translator = useI18n();
  return useCallback((reason: Reason) => reasonText(translator, reason), [translator]);
}

export interface ProductCtaProps {
  actions: ProductActions;
  title: string;
  onCommand: (action: ProductAction) => void;
  detailed?: boolean;
  busy?: boolean;
  size?: "sm" | "md";
}

/**
 * What can be done with a product now: its primary action as a button (or as
 * a status when there is nothing to press), with its secondary actions and
 * the reason in the detailed form. A disabled action always says why.
 */
export function ProductCta({ actions, title, onCommand, detailed = false, busy = false, size = "md" }: ProductCtaProps) {
  const { t } = useI18n();
  const reason = useReasonText();
  const { action, enabled } = actions.primary;
  const look = primaryLook(action);
  return (
    <div className="dnv-cta" role="group" aria-label={t("product.cta.label", { title })}>
      <div className="dnv-cta__row">
        {look.button ? (
          <Button
            variant={look.variant}
            size={size}
            icon={look.icon}
            disabled={!enabled}
            busy={busy}
            onClick={() => onCommand(action)}
          >
            {t(actionKey(action))}
          </Button>
        ) : (
          <span className={`dnv-cta__status dnv-cta__status--${size}`}>
            <Icon name={look.icon} size="sm" />
            <span>{t(actionKey(action))}</span>
          </span>
        )}
        {detailed &&
          actions.secondary.map((secondary) => (
            <Button
              key={secondary}
              variant="ghost"
              size={size}
              icon={secondaryIcon(secondary)}
              onClick={() => onCommand(secondary)}
            >
              {t(secondaryKey(secondary))}
            </Button>
          ))}
      </div>
      {(detailed || !enabled) && <p className="dnv-cta__reason">{reason(actions.reason)}</p>}
    </div>
  );
}
