import { useEffect, useId, useRef, type FormEvent, type ReactNode, type SyntheticEvent } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { Button } from "./Button";

export interface ConfirmDialogProps {
  open: boolean;
  title: ReactNode;
  children?: ReactNode;
  confirmLabel: ReactNode;
  tone?: "default" | "danger";
  onConfirm: () => void;
  onCancel: () => void;
}

function isShown(dialog: HTMLDialogElement): boolean {
  return dialog.open || dialog.hasAttribute("open");
}

function showDialog(dialog: HTMLDialogElement): void {
  if (typeof dialog.showModal === "function") dialog.showModal();
  else dialog.setAttribute("open", "");
}

function closeDialog(dialog: HTMLDialogElement): void {
  if (typeof dialog.close === "function") dialog.close();
  else dialog.removeAttribute("open");
}

/** A modal confirmation whose visibility follows `open`; only the owner closes it. */
export function ConfirmDialog({
  open,
  title,
  children,
  confirmLabel,
  tone = "default",
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const { t } = useI18n();
  const uid = useId();
  const ref = useRef<HTMLDialogElement>(null);
  const wantedOpen = useRef(open);

  useEffect(() => {
    wantedOpen.current = open;
    const dialog = ref.current;
    if (dialog === null) return;
    if (open && !isShown(dialog)) showDialog(dialog);
    if (!open && isShown(dialog)) closeDialog(dialog);
  }, [open]);

  const handleCancel = (event: SyntheticEvent<HTMLDialogElement>) => {
    event.preventDefault();
    onCancel();
  };

  // The engine may still close the dialog by itself (a repeated Escape closes a
  // modal dialog whose cancel was refused). The owner still holds it open then,
  // so it is told as for any cancel and the two stay in step.
  const handleClose = () => {
    if (wantedOpen.current) onCancel();
  };

  const handleSubmit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    onConfirm();
  };

  const hasBody = children !== undefined && children !== null && children !== false;
  return (
    <dialog
      ref={ref}
      className={`dnv-dialog dnv-dialog--${tone}`}
      aria-labelledby={`${uid}-title`}
      aria-describedby={hasBody ? `${uid}-body` : undefined}
      onCancel={handleCancel}
      onClose={handleClose}
    >
      <form className="dnv-dialog__form" method="dialog" onSubmit={handleSubmit}>
        <h2 className="dnv-dialog__title" id={`${uid}-title`}>
          {title}
        </h2>
        {hasBody && (
          <div className="dnv-dialog__body" id={`${uid}-body`}>
            {children}
          </div>
        )}
        <div className="dnv-dialog__actions">
          <Button variant="ghost" onClick={onCancel} autoFocus={tone === "danger"}>
            {t("ui.action.cancel")}
          </Button>
          <Button type="submit" variant={tone === "danger" ? "danger" : "primary"}>
            {confirmLabel}
          </Button>
        </div>
      </form>
    </dialog>
  );
}
