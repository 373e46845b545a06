import { afterEach, describe, expect, it, vi } from "vitest";
import {
  APPEARANCE_STORAGE_KEY,
  applyAppearance,
  DEFAULT_APPEARANCE,
  loadAppearance,
  paletteName,
  saveAppearance,
  type Appearance,
} from "./appearance";
import { prefersReducedMotion, setMotionPreference, subscribeReducedMotion } from "./motion";

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
  document.documentElement.removeAttribute("data-palette");
  document.documentElement.removeAttribute("data-motion");
});

describe("appearance", () => {
  it.each([
    [{ style: "ossidiana", scheme: "dark" }, null],
    [{ style: "ossidiana", scheme: "light" }, "ossidiana-light"],
    [{ style: "officina", scheme: "dark" }, "officina"],
    [{ style: "officina", scheme: "light" }, "officina-light"],
    [{ style: "proiezione", scheme: "dark" }, "proiezione"],
    [{ style: "proiezione", scheme: "light" }, "proiezione-light"],
  ] as [Appearance, string | null][])("%j is palette %s", (appearance, palette) => {
    expect(paletteName(appearance)).toBe(palette);
    applyAppearance(appearance);
    expect(document.documentElement.getAttribute("data-palette")).toBe(palette);
  });

  it.each([
    ['{"style":"officina","scheme":"light"}', { style: "officina", scheme: "light" }],
    ['{"style":"proiezione","scheme":"light","extra":1}', { style: "proiezione", scheme: "light" }],
    ['{"style":"Officina","scheme":"dark"}', DEFAULT_APPEARANCE],
    ['{"style":"officina"}', DEFAULT_APPEARANCE],
    ['{"style":"officina","scheme":"dim"}', DEFAULT_APPEARANCE],
    ["null", DEFAULT_APPEARANCE],
    ["", DEFAULT_APPEARANCE],
    ["[]", DEFAULT_APPEARANCE],
    ['"officina"', DEFAULT_APPEARANCE],
    ["{broken", DEFAULT_APPEARANCE],
    [null, DEFAULT_APPEARANCE],
  ])("stored %j loads as %j", (stored, expected) => {
    if (stored !== null) localStorage.setItem(APPEARANCE_STORAGE_KEY, stored);
    expect(loadAppearance()).toEqual(expected);
  });

  it("saves only style and scheme, in that order", () => {
    saveAppearance({ style: "proiezione", scheme: "light", extra: 1 } as Appearance);
    expect(localStorage.getItem(APPEARANCE_STORAGE_KEY)).toBe('{"style":"proiezione","scheme":"light"}');
  });

  it("survives a storage that throws", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(loadAppearance()).toEqual(DEFAULT_APPEARANCE);
    expect(() => saveAppearance({ style: "officina", scheme: "dark" })).not.toThrow();
  });
});

describe("reduced motion", () => {
  function mockSystem(reduce: boolean) {
    const listeners = new Set<() => void>();
    vi.spyOn(window, "matchMedia").mockImplementation(
      (query) =>
        ({
          matches: reduce && query === "(prefers-reduced-motion: reduce)",
          addEventListener: (_: string, listener: () => void) => listeners.add(listener),
          removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
        }) as unknown as MediaQueryList,
    );
    return listeners;
  }

  it.each([
    [null, false, false],
    [null, true, true],
    ["system", true, true],
    ["system", false, false],
    ["reduced", false, true],
    ["full", true, false],
  ] as const)("data-motion %s with system preference %s: reduced %s", (motion, system, expected) => {
    if (window.matchMedia === undefined) window.matchMedia = (() => undefined) as never;
    mockSystem(system);
    if (motion !== null) setMotionPreference(motion);
    expect(prefersReducedMotion()).toBe(expected);
  });

  it("reports changes of the setting and of the system until unsubscribed", async () => {
    if (window.matchMedia === undefined) window.matchMedia = (() => undefined) as never;
    const systemListeners = mockSystem(false);
    const calls: string[] = [];
    const unsubscribe = subscribeReducedMotion(() => calls.push("change"));
    setMotionPreference("reduced");
    await Promise.resolve();
    for (const listener of systemListeners) listener();
    expect(calls).toEqual(["change", "change"]);
    unsubscribe();
    expect(systemListeners.size).toBe(0);
    setMotionPreference("full");
    await Promise.resolve();
    expect(calls).toHaveLength(2);
  });
});
