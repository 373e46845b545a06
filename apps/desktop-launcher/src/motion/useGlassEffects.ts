import { useEffect } from "react";
import { installPress } from "./press";
import { detectRefraction, ensureRefractionFilter } from "./refraction";
import { installTilt } from "./tilt";
import { trackGlassLights } from "./glassLights";

/** Runs the glass lights, tilt and press effects on the document while enabled. */
export function useGlassEffects(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return undefined;
    // The filter's map takes a few dozen milliseconds to paint at start; an
    // engine that cannot bend the backdrop would never use it.
    if (detectRefraction(document)) ensureRefractionFilter(document);
    const uninstall = [trackGlassLights(document), installTilt(document), installPress(document)];
    return () => {
      for (const remove of uninstall) remove();
    };
  }, [enabled]);
}
