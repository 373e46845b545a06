import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { IconButton } from "./Button";
import { Icon } from "./Icon";
import { NOTICE_ICONS } from "./states";

export type ToastTone = "neutral" | "info" | "success" | "warning" | "danger";
export interface ToastRecord {
  id: number;
  tone: ToastTone;
  message: string;
}

export const TOAST_DURATION_MS = 6000;
const MAX_TOASTS = 4;

export interface ToastApi {
  show(toast: { tone?: ToastTone; message: string }): number;
  dismiss(id: number): void;
}

const ToastContext = createContext<ToastApi | null>(null);

// Ids count up for the life of the page and never repeat.
let nextToastId = 1;

export function ToastProvider({ children }: { children?: ReactNode }) {
  const { t } = useI18n();
  const [queue, setQueue] = useState<readonly ToastRecord[]>([]);
  const dismiss = useCallback((id: number) => {
    setQueue((current) => (current.some((toast) => toast.id === id) ? current.filter((toast) => toast.id !== id) : current));
  }, []);
  const show = useCallback(({ tone = "neutral", message }: { tone?: ToastTone; message: string }) => {
    const id = nextToastId++;
    setQueue((current) => [...current.slice(-(MAX_TOASTS - 1)), { id, tone, message }]);
    return id;
  }, []);
  const api = useMemo<ToastApi>(() => ({ show, dismiss }), [show, dismiss]);
  return (
    <ToastContext.Provider value={api}>
      {children}
      <section className="dnv-toasts" aria-label={t("ui.toast.region")}>
        {queue.map((toast) => (
          <Toast key={toast.id} toast={toast} onDismiss={dismiss} />
        ))}
      </section>
    </ToastContext.Provider>
  );
}

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (api === null) throw new Error("useToast() needs a <ToastProvider> above it");
  return api;
}

/**
 * Counts down the unpaused time of one toast. The pointer and the keyboard
 * focus each hold it; it runs again only when neither does.
 */
function useToastTimer(onExpire: () => void) {
  const expire = useRef(onExpire);
  expire.current = onExpire;
  const state = useRef({ remaining: TOAST_DURATION_MS, startedAt: 0, timer: null as number | null, hover: false, focus: false });

  const run = useCallback(() => {
    const s = state.current;
    if (s.timer !== null) return;
    s.startedAt = Date.now();
    s.timer = window.setTimeout(() => expire.current(), s.remaining);
  }, []);
  const pause = useCallback(() => {
    const s = state.current;
    if (s.timer === null) return;
    window.clearTimeout(s.timer);
    s.timer = null;
    s.remaining = Math.max(0, s.remaining - (Date.now() - s.startedAt));
  }, []);
  const hold = useCallback(
    (by: "hover" | "focus", held: boolean) => {
      state.current[by] = held;
      if (state.current.hover || state.current.focus) pause();
      else run();
    },
    [pause, run],
  );

  useEffect(() => {
    run();
    return pause;
  }, [run, pause]);
  return hold;
}

export function Toast({ toast, onDismiss }: { toast: ToastRecord; onDismiss: (id: number) => void }) {
  const { t } = useI18n();
  const hold = useToastTimer(() => onDismiss(toast.id));
  return (
    <div
      className={`dnv-toast dnv-toast--${toast.tone}`}
      role={toast.tone === "danger" ? "alert" : "status"}
      onPointerEnter={() => hold("hover", true)}
      onPointerLeave={() => hold("hover", false)}
      onFocus={() => hold("focus", true)}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget)) hold("focus", false);
      }}
    >
      <Icon name={NOTICE_ICONS[toast.tone]} />
      <p className="dnv-toast__message">{toast.message}</p>
      <IconButton icon="close" size="sm" label={t("ui.action.close")} onClick={() => onDismiss(toast.id)} />
    </div>
  );
}
