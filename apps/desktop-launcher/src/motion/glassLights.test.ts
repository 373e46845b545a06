import { afterEach, describe, expect, it } from "vitest";
import { ManualFrames } from "../test-support/frames";
import { trackGlassLights } from "./glassLights";

afterEach(() => {
  document.body.innerHTML = "";
  document.documentElement.removeAttribute("data-motion");
});

describe("glass lights", () => {
  // Surfaces as <Glass> draws them, at fixed boxes; each read notes whether a
  // light had already been written, which would cost a style update per surface.
  function setup(boxes: Partial<DOMRect>[]) {
    let readsAfterWrite = 0;
    const surfaces = boxes.map((box) => {
      const surface = document.createElement("div");
      surface.setAttribute("data-glass", "");
      surface.innerHTML = '<span class="dnv-glass__rim"><i></i></span><span class="dnv-glass__caustic"></span>';
      surface.getBoundingClientRect = () => {
        if (document.querySelector<HTMLElement>('[data-glass] [style*="transform"]') !== null) readsAfterWrite += 1;
        return { left: 0, top: 0, width: 0, height: 0, bottom: 0, ...box } as DOMRect;
      };
      document.body.append(surface);
      return surface;
    });
    const lights = (surface: HTMLElement) => [
      surface.querySelector<HTMLElement>(".dnv-glass__rim > i")!.style.transform,
      surface.querySelector<HTMLElement>(".dnv-glass__caustic")!.style.transform,
    ];
    const frames = new ManualFrames();
    const uninstall = trackGlassLights(document, frames);
    const point = (clientX: number, clientY: number) =>
      document.dispatchEvent(new MouseEvent("pointermove", { clientX, clientY }));
    return { surfaces, lights, frames, uninstall, point, readsAfterWrite: () => readsAfterWrite };
  }

  it("turns each visible surface's rim toward the pointer and centres its caustic there, in one frame", () => {
    const view = setup([
      { left: 0, top: 0, width: 100, height: 50, bottom: 50 },
      { left: 200, top: 100, width: 100, height: 100, bottom: 200 },
      { left: 0, top: 5000, width: 100, height: 50, bottom: 5050 },
      { left: 0, top: 0, width: 0, height: 0, bottom: 0 },
    ]);
    view.point(150, 25);
    view.point(150, 150);
    expect(view.frames.scheduled).toBe(1);
    view.frames.tick();
    expect(view.surfaces.map(view.lights)).toEqual([
      ["rotate(141.3deg)", "translate3d(150px, 150px, 0) translate(-50%, -50%)"],
      ["rotate(270.0deg)", "translate3d(-50px, 50px, 0) translate(-50%, -50%)"],
      ["", ""],
      ["", ""],
    ]);
    expect(view.readsAfterWrite()).toBe(0);
    view.uninstall();
  });

  it("paints nothing under reduced motion, and nothing after it is uninstalled", () => {
    const view = setup([{ left: 0, top: 0, width: 100, height: 50, bottom: 50 }]);
    document.documentElement.setAttribute("data-motion", "reduced");
    view.point(10, 10);
    expect(view.frames.scheduled).toBe(0);
    document.documentElement.removeAttribute("data-motion");
    view.point(10, 10);
    view.uninstall();
    expect(view.frames.scheduled).toBe(0);
    view.point(20, 20);
    view.frames.tick();
    expect(view.lights(view.surfaces[0]!)).toEqual(["", ""]);
  });
});
