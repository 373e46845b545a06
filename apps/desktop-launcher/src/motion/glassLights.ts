import { prefersReducedMotion } from "../design/motion";
import { browserFrames, type FrameScheduler } from "./frames";

/**
 * Turns the rim light of every glass surface toward the pointer and centres its
 * caustic on it. The handler only records the pointer; one frame at a time
 * reads the boxes and writes the styles. Returns the uninstaller.
 */
export function trackGlassLights(doc: Document, frames: FrameScheduler = browserFrames): () => void {
  let pointerX = 0;
  let pointerY = 0;
  let handle: number | null = null;

  const paint = () => {
    handle = null;
    const viewHeight = doc.defaultView?.innerHeight ?? 0;
    // Every box is read before any style is written: a read after a write
    // would make the engine bring its styles up to date once per surface.
    const inView = [...doc.querySelectorAll<HTMLElement>("[data-glass]")]
      .map((surface) => ({ surface, box: surface.getBoundingClientRect() }))
      .filter(({ box }) => box.width !== 0 && box.bottom >= 0 && box.top <= viewHeight);
    for (const { surface, box } of inView) {
      const centreX = box.left + box.width / 2;
      const centreY = box.top + box.height / 2;
      const angle = (Math.atan2(pointerY - centreY, pointerX - centreX) * 180) / Math.PI + 90;
      const rim = surface.querySelector<HTMLElement>(":scope > .dnv-glass__rim > i");
      if (rim !== null) rim.style.transform = `rotate(${angle.toFixed(1)}deg)`;
      const caustic = surface.querySelector<HTMLElement>(":scope > .dnv-glass__caustic");
      if (caustic !== null) {
        const x = Math.round(pointerX - box.left);
        const y = Math.round(pointerY - box.top);
        caustic.style.transform = `translate3d(${x}px, ${y}px, 0) translate(-50%, -50%)`;
      }
    }
  };

  const onPointerMove = (event: PointerEvent) => {
    pointerX = event.clientX;
    pointerY = event.clientY;
    if (handle === null && !prefersReducedMotion()) handle = frames.request(paint);
  };

  doc.addEventListener("pointermove", onPointerMove, { passive: true });
  return () => {
    doc.removeEventListener("pointermove", onPointerMove);
    if (handle !== null) frames.cancel(handle);
    handle = null;
  };
}
