import { afterEach, describe, expect, it } from "vitest";
import { ManualFrames } from "../test-support/frames";
import { createNavPill } from "./navPill";
import { createSpring, frameStep, NAV_PILL_SPRING, PRESS_SPRING, TILT_SPRING, type SpringConstants } from "./spring";

function run(constants: SpringConstants, steps: number, stepMs = 16) {
  const frames = new ManualFrames();
  const seen: number[] = [];
  const spring = createSpring(["x"] as const, constants, ({ x }) => seen.push(x), frames);
  spring.set({ x: 1 });
  for (let i = 0; i < steps && frames.scheduled > 0; i += 1) frames.tick(stepMs);
  return { seen, frames, spring };
}

afterEach(() => document.documentElement.removeAttribute("data-motion"));

describe("springs at fixed 16 ms steps", () => {
  it.each([
    ["navigation indicator", NAV_PILL_SPRING, [0.05888, 0.155274, 0.272101], 48],
    ["press", PRESS_SPRING, [0.10752, 0.288635, 0.508565], 67],
    ["tilt", TILT_SPRING, [0.03584, 0.095914, 0.171088], 53],
  ] as const)("%s: first positions and frames to rest", (_name, constants, first, framesToRest) => {
    const { seen, frames } = run(constants, 500);
    expect(seen.slice(0, 3).map((x) => Number(x.toFixed(6)))).toEqual(first);
    expect(seen).toHaveLength(framesToRest);
    expect(seen.at(-1)).toBe(1);
    expect(frames.scheduled).toBe(0);
  });

  it("overshoots with the bouncy press spring only", () => {
    expect(Math.max(...run(PRESS_SPRING, 500).seen)).toBeGreaterThan(1.3);
    expect(Math.max(...run(TILT_SPRING, 500).seen)).toBeLessThan(1.05);
  });

  it.each([
    ["zero", 0],
    ["negative", -20],
    ["not a number", Number.NaN],
  ])("counts a %s time step as 16 ms", (_name, step) => {
    const frames = new ManualFrames();
    const seen: number[] = [];
    createSpring(["x"] as const, NAV_PILL_SPRING, ({ x }) => seen.push(x), frames).set({ x: 1 });
    frames.tick(0, frames.clock + step);
    expect(seen[0]).toBeCloseTo(0.05888, 9);
  });

  it("caps a long frame at 32 ms", () => {
    expect(frameStep(1000, 0)).toBe(0.032);
    expect(frameStep(1020, 1000)).toBeCloseTo(0.02, 12);
    expect(run(NAV_PILL_SPRING, 1, 500).seen[0]).toBeCloseTo(run(NAV_PILL_SPRING, 1, 32).seen[0]!, 12);
  });

  it("jumps without animating, ignores unknown keys and stops on request", () => {
    const frames = new ManualFrames();
    const seen: [number, boolean][] = [];
    const spring = createSpring(["x"] as const, NAV_PILL_SPRING, ({ x }, animated) => seen.push([x, animated]), frames);
    spring.jump({ x: 5, y: 3 } as { x: number });
    expect(seen).toEqual([[5, false]]);
    spring.set({ x: 6 });
    spring.stop();
    frames.tick();
    expect(seen).toHaveLength(1);
  });

  it("moves straight to the target under reduced motion", () => {
    document.documentElement.setAttribute("data-motion", "reduced");
    const frames = new ManualFrames();
    const seen: [number, boolean][] = [];
    createSpring(["x"] as const, TILT_SPRING, ({ x }, animated) => seen.push([x, animated]), frames).set({ x: 2 });
    expect(seen).toEqual([[2, false]]);
    expect(frames.scheduled).toBe(0);
  });
});

describe("navigation indicator", () => {
  function setup() {
    const list = document.createElement("ul");
    const pill = document.createElement("li");
    const items = [0, 42, 210].map((top) => {
      const item = document.createElement("a");
      item.getBoundingClientRect = () => ({ top, bottom: top + 42 }) as DOMRect;
      return item;
    });
    list.getBoundingClientRect = () => ({ top: 0 }) as DOMRect;
    const frames = new ManualFrames();
    return { list, pill, items, frames, indicator: createNavPill(pill, frames) };
  }
  const scaleOf = (pill: HTMLElement) => /scale\(([\d.]+), ([\d.]+)\)/.exec(pill.style.transform)!.slice(1).map(Number);

  it("is placed at its own size, stretches while it slides and settles at its own size", () => {
    const { list, pill, items, frames, indicator } = setup();
    indicator.show(items[1]!, list);
    expect(pill.style.transform).toBe("translate3d(0, 42.00px, 0) scale(1.0000, 1.0000)");
    expect(pill.dataset.visible).toBe("true");
    indicator.show(items[2]!, list);
    const stretches: number[] = [];
    while (frames.scheduled > 0) {
      frames.tick();
      const [width, height] = scaleOf(pill);
      expect(width).toBeCloseTo(1 / Math.sqrt(height!), 3);
      stretches.push(height!);
    }
    expect(Math.max(...stretches)).toBe(1.35);
    expect(pill.style.transform).toBe("translate3d(0, 210.00px, 0) scale(1.0000, 1.0000)");
  });

  it("keeps its size when it moves at once under reduced motion", () => {
    const { list, pill, items, frames, indicator } = setup();
    indicator.show(items[0]!, list);
    document.documentElement.setAttribute("data-motion", "reduced");
    indicator.show(items[2]!, list);
    expect(pill.style.transform).toBe("translate3d(0, 210.00px, 0) scale(1.0000, 1.0000)");
    indicator.show(items[1]!, list);
    expect(pill.style.transform).toBe("translate3d(0, 42.00px, 0) scale(1.0000, 1.0000)");
    expect(frames.scheduled).toBe(0);
    indicator.show(null, list);
    expect(pill.dataset.visible).toBe("false");
  });
});
