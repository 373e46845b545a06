import { useSyncExternalStore } from "react";

export const REDUCED_MOTION_QUERY = "(prefers-reduced-motion: reduce)";
export type MotionPreference = "system" | "reduced" | "full";

function root(): HTMLElement | null {
  return typeof document === "undefined" ? null : document.documentElement;
}

function reducedMotionQuery(): MediaQueryList | null {
  return typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia(REDUCED_MOTION_QUERY)
    : null;
}

export function setMotionPreference(value: MotionPreference, element: HTMLElement = document.documentElement): void {
  element.setAttribute("data-motion", value);
}

/** The setting wins when it says reduced or full; otherwise the system decides. */
export function prefersReducedMotion(): boolean {
  const motion = root()?.getAttribute("data-motion");
  if (motion === "reduced") return true;
  if (motion === "full") return false;
  return reducedMotionQuery()?.matches ?? false;
}

export function subscribeReducedMotion(callback: () => void): () => void {
  const query = reducedMotionQuery();
  query?.addEventListener("change", callback);
  const element = root();
  const observer = typeof MutationObserver === "undefined" || element === null ? null : new MutationObserver(callback);
  if (element !== null) observer?.observe(element, { attributes: true, attributeFilter: ["data-motion"] });
  return () => {
    query?.removeEventListener("change", callback);
    observer?.disconnect();
  };
}

export function useReducedMotion(): boolean {
  return useSyncExternalStore(subscribeReducedMotion, prefersReducedMotion, () => false);
}
