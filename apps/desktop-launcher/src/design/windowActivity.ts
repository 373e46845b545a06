import { useSyncExternalStore } from "react";

/**
 * Whether the window is shown and has the focus, kept in the root's
 * `data-window` attribute ("active" or "inactive"). A window nobody looks at
 * should cost nothing: the stylesheet holds every animation still while it
 * is inactive, and the effects that run by themselves (the hero's rotation)
 * wait for it to come back.
 */
export const WINDOW_ACTIVITY_ATTRIBUTE = "data-window";

/** Keeps the root's attribute in step with the window until the returned function is called. */
export function trackWindowActivity(doc: Document = document): () => void {
  const win = doc.defaultView;
  if (win === null) return () => {};
  let focused = doc.hasFocus();
  const write = () => {
    const active = focused && doc.visibilityState !== "hidden";
    doc.documentElement.setAttribute(WINDOW_ACTIVITY_ATTRIBUTE, active ? "active" : "inactive");
  };
  const onFocus = () => {
    focused = true;
    write();
  };
  const onBlur = () => {
    focused = false;
    write();
  };
  win.addEventListener("focus", onFocus);
  win.addEventListener("blur", onBlur);
  doc.addEventListener("visibilitychange", write);
  write();
  return () => {
    win.removeEventListener("focus", onFocus);
    win.removeEventListener("blur", onBlur);
    doc.removeEventListener("visibilitychange", write);
  };
}

/** Active unless the root says otherwise: a page that does not track its window counts as looked at. */
export function windowIsActive(): boolean {
  return typeof document === "undefined" || document.documentElement.getAttribute(WINDOW_ACTIVITY_ATTRIBUTE) !== "inactive";
}

function subscribeWindowActivity(callback: () => void): () => void {
  if (typeof MutationObserver === "undefined" || typeof document === "undefined") return () => {};
  const observer = new MutationObserver(callback);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: [WINDOW_ACTIVITY_ATTRIBUTE] });
  return () => observer.disconnect();
}

export function useWindowActive(): boolean {
  return useSyncExternalStore(subscribeWindowActivity, windowIsActive, () => true);
}
