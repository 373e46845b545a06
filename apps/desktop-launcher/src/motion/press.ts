import { prefersReducedMotion } from "../design/motion";
import { browserFrames, type FrameScheduler } from "./frames";
import { createSpring, PRESS_SPRING, type Spring } from "./spring";

export const PRESSABLE_SELECTOR = ".dnv-button, .dnv-icon-button";

function readScale(style: CSSStyleDeclaration, property: string): number {
  const value = Number.parseFloat(style.getPropertyValue(property));
  return Number.isFinite(value) && value !== 0 ? value : 1;
}

/** Buttons squash while pressed and spring back when released. Returns the uninstaller. */
export function installPress(doc: Document, frames: FrameScheduler = browserFrames): () => void {
  const springs = new WeakMap<HTMLElement, Spring<"x" | "y">>();
  let pressed: HTMLElement | null = null;

  const springOf = (button: HTMLElement) => {
    let spring = springs.get(button);
    if (spring === undefined) {
      spring = createSpring(
        ["x", "y"] as const,
        PRESS_SPRING,
        ({ x, y }) => {
          if (x === 1 && y === 1) {
            button.style.removeProperty("--dnv-press-x");
            button.style.removeProperty("--dnv-press-y");
          } else {
            button.style.setProperty("--dnv-press-x", x.toFixed(4));
            button.style.setProperty("--dnv-press-y", y.toFixed(4));
          }
        },
        frames,
      );
      spring.jump({ x: 1, y: 1 });
      springs.set(button, spring);
    }
    return spring;
  };

  const release = () => {
    if (pressed !== null) springOf(pressed).set({ x: 1, y: 1 });
    pressed = null;
  };

  const onPointerDown = (event: PointerEvent) => {
    release();
    if (prefersReducedMotion() || !(event.target instanceof Element)) return;
    const button = event.target.closest<HTMLElement>(PRESSABLE_SELECTOR);
    if (button === null || button.matches(":disabled")) return;
    const root = getComputedStyle(doc.documentElement);
    pressed = button;
    springOf(button).set({
      x: readScale(root, "--dnv-glass-press-x"),
      y: readScale(root, "--dnv-glass-press-y"),
    });
  };

  const onPointerOut = (event: PointerEvent) => {
    if (pressed === null || !(event.target instanceof Node) || !pressed.contains(event.target)) return;
    if (event.relatedTarget instanceof Node && pressed.contains(event.relatedTarget)) return;
    release();
  };

  const options = { passive: true } as const;
  doc.addEventListener("pointerdown", onPointerDown, options);
  doc.addEventListener("pointerup", release, options);
  doc.addEventListener("pointercancel", release, options);
  doc.addEventListener("pointerout", onPointerOut, options);
  return () => {
    release();
    doc.removeEventListener("pointerdown", onPointerDown);
    doc.removeEventListener("pointerup", release);
    doc.removeEventListener("pointercancel", release);
    doc.removeEventListener("pointerout", onPointerOut);
  };
}
