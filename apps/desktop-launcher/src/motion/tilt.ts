import { prefersReducedMotion } from "../design/motion";
import { browserFrames, type FrameScheduler } from "./frames";
import { createSpring, TILT_SPRING } from "./spring";

/** The custom property holding the largest tilt, by the value of `data-tilt`. */
export const TILT_LIMIT_TOKENS: Readonly<Record<string, string | null>> = Object.freeze({
  "": "--dnv-tilt-max",
  hero: "--dnv-tilt-max-hero",
  stage: null,
});

export interface Tilt {
  move(x: number, y: number): void;
  leave(): void;
  stop(): void;
}

interface TiltLayer {
  element: HTMLElement;
  depth: number;
  rotate: number;
}

const REST = Object.freeze({ rx: 0, ry: 0, px: 0.5, py: 0.5, on: 0 });

function numberOr0(text: string | null | undefined): number {
  const value = Number.parseFloat(text ?? "");
  return Number.isFinite(value) ? value : 0;
}

function clamp01(value: number): number {
  return Math.min(1, Math.max(0, value));
}

function tiltLimit(element: HTMLElement, style: CSSStyleDeclaration): number {
  const key = element.getAttribute("data-tilt") ?? "";
  const token = Object.hasOwn(TILT_LIMIT_TOKENS, key) ? TILT_LIMIT_TOKENS[key] : null;
  return token ? numberOr0(style.getPropertyValue(token)) : 0;
}

export function createTilt(element: HTMLElement, frames: FrameScheduler = browserFrames): Tilt {
  const light = [...element.children].find(
    (child): child is HTMLElement => child instanceof HTMLElement && child.hasAttribute("data-tilt-light"),
  );
  const layers: TiltLayer[] = [...element.querySelectorAll<HTMLElement>("[data-tilt-depth]")].map((layer) => ({
    element: layer,
    depth: numberOr0(layer.dataset.tiltDepth),
    rotate: numberOr0(layer.dataset.tiltRotate),
  }));
  const style = getComputedStyle(element);
  const limit = tiltLimit(element, style);
  const perspective = style.getPropertyValue("--dnv-perspective").trim() || "900px";
  const inert = limit === 0 && light === undefined && layers.length === 0;

  const spring = createSpring(
    ["rx", "ry", "px", "py", "on"] as const,
    TILT_SPRING,
    ({ rx, ry, px, py, on }) => {
      const u = px - 0.5;
      const d = py - 0.5;
      const atRest =
        on < 0.001 && Math.abs(rx) < 0.01 && Math.abs(ry) < 0.01 && Math.abs(u) < 0.001 && Math.abs(d) < 0.001;
      if (atRest) {
        element.style.removeProperty("transform");
        light?.style.removeProperty("transform");
        light?.style.removeProperty("opacity");
        for (const layer of layers) layer.element.style.removeProperty("transform");
        return;
      }
      if (limit !== 0) {
        element.style.transform = `perspective(${perspective}) rotateX(${rx.toFixed(2)}deg) rotateY(${ry.toFixed(2)}deg)`;
      }
      if (light !== undefined) {
        const x = Math.round(px * element.offsetWidth);
        const y = Math.round(py * element.offsetHeight);
        light.style.transform = `translate3d(${x}px, ${y}px, 0) translate(-50%, -50%)`;
        light.style.opacity = on.toFixed(3);
      }
      for (const layer of layers) {
        let transform = `perspective(${perspective}) translate3d(${(u * layer.depth).toFixed(1)}px, ${(d * layer.depth).toFixed(1)}px, 0)`;
        if (layer.rotate !== 0) transform += ` rotateX(${-d * layer.rotate}deg) rotateY(${u * layer.rotate}deg)`;
        layer.element.style.transform = transform;
      }
    },
    frames,
  );
  spring.jump(REST);

  return {
    move(x, y) {
      if (inert) return;
      const box = element.getBoundingClientRect();
      const px = box.width > 0 ? clamp01((x - box.left) / box.width) : 0.5;
      const py = box.height > 0 ? clamp01((y - box.top) / box.height) : 0.5;
      spring.set({ rx: (0.5 - py) * limit, ry: (px - 0.5) * limit, px, py, on: 1 });
    },
    leave() {
      if (!inert) spring.set(REST);
    },
    stop: () => spring.stop(),
  };
}

/** Tilts the element under a mouse pointer toward it. Returns the uninstaller. */
export function installTilt(doc: Document, frames: FrameScheduler = browserFrames): () => void {
  const tilts = new WeakMap<HTMLElement, Tilt>();
  let current: Tilt | null = null;

  const tiltOf = (element: HTMLElement) => {
    let tilt = tilts.get(element);
    if (tilt === undefined) {
      tilt = createTilt(element, frames);
      tilts.set(element, tilt);
    }
    return tilt;
  };

  const onPointerMove = (event: PointerEvent) => {
    const eligible = event.pointerType === "mouse" && !prefersReducedMotion() && event.target instanceof Element;
    const element = eligible ? (event.target as Element).closest<HTMLElement>("[data-tilt]") : null;
    const target = element === null ? null : tiltOf(element);
    if (target !== current) {
      current?.leave();
      current = target;
    }
    current?.move(event.clientX, event.clientY);
  };

  const onPointerLeave = () => {
    current?.leave();
    current = null;
  };

  doc.addEventListener("pointermove", onPointerMove, { passive: true });
  doc.documentElement.addEventListener("pointerleave", onPointerLeave, { passive: true });
  return () => {
    onPointerLeave();
    doc.removeEventListener("pointermove", onPointerMove);
    doc.documentElement.removeEventListener("pointerleave", onPointerLeave);
  };
}
