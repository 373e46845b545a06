import { useEffect } from "react";
import { installPress } from "./press";
import { detectRefraction, ensureRefractionFilter } from "./refraction";
import { installTilt } from "./tilt";
import { trackGlassLights } from "./glassLights";

/** Runs the glass lights, tilt and press effects on the document while enabled. */
export function useGlassEffects(enabled: boolean): void {
  useEffect(() => {
    if (!enabled) return undefined;
    detectRefraction(document);
    ensureRefractionFilter(document);
    const uninstall = [trackGlassLights(document), installTilt(document), installPress(document)];
    return () => {
      for (const remove of uninstall) remove();
    };
  }, [enabled]);
}
