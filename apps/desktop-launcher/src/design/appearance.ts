import { useCallback, useState } from "react";

export const APPEARANCE_STYLES = ["ossidiana", "officina", "proiezione"] as const;
export const COLOR_SCHEMES = ["dark", "light"] as const;
export type AppearanceStyle = (typeof APPEARANCE_STYLES)[number];
export type ColorScheme = (typeof COLOR_SCHEMES)[number];

export interface Appearance {
  style: AppearanceStyle;
  scheme: ColorScheme;
}

export const DEFAULT_APPEARANCE: Appearance = Object.freeze({ style: "ossidiana", scheme: "dark" });
export const APPEARANCE_STORAGE_KEY = "dunverra.appearance";

/** The palette of an appearance; none for the base palette (ossidiana, dark). */
export function paletteName({ style, scheme }: Appearance): string | null {
  if (style === "ossidiana" && scheme === "dark") return null;
  return scheme === "light" ? `${style}-light` : style;
}

export function applyAppearance(appearance: Appearance, element: HTMLElement = document.documentElement): void {
  const palette = paletteName(appearance);
  if (palette === null) element.removeAttribute("data-palette");
  else element.setAttribute("data-palette", palette);
}

function isListed<T extends string>(list: readonly T[], value: unknown): value is T {
  return typeof value === "string" && (list as readonly string[]).includes(value);
}

/** The stored choice, or the default for anything missing, unreadable or unknown. */
export function loadAppearance(): Appearance {
  try {
    const stored: unknown = JSON.parse(localStorage.getItem(APPEARANCE_STORAGE_KEY) ?? "null");
    if (typeof stored === "object" && stored !== null) {
      const { style, scheme } = stored as Record<string, unknown>;
      if (isListed(APPEARANCE_STYLES, style) && isListed(COLOR_SCHEMES, scheme)) return { style, scheme };
    }
  } catch {
    // Storage that is missing or disabled, or a value that is not JSON: the default.
  }
  return DEFAULT_APPEARANCE;
}

export function saveAppearance(appearance: Appearance): void {
  try {
    localStorage.setItem(
      APPEARANCE_STORAGE_KEY,
      JSON.stringify({ style: appearance.style, scheme: appearance.scheme }),
    );
  } catch {
    // A full or disabled storage keeps the choice for this run only.
  }
}

export function useAppearance(): [Appearance, (appearance: Appearance) => void] {
  const [appearance, setAppearance] = useState(loadAppearance);
  const choose = useCallback((next: Appearance) => {
    applyAppearance(next);
    saveAppearance(next);
    setAppearance(next);
  }, []);
  return [appearance, choose];
}
