import { prefersReducedMotion } from "../design/motion";
import { browserFrames, type FrameScheduler } from "./frames";

export interface SpringConstants {
  stiffness: number;
  damping: number;
}

// Unit mass; the damping ratios are about 0.63, 0.32 (visibly bouncy) and 0.76.
export const NAV_PILL_SPRING: SpringConstants = Object.freeze({ stiffness: 230, damping: 19 });
export const PRESS_SPRING: SpringConstants = Object.freeze({ stiffness: 420, damping: 13 });
export const TILT_SPRING: SpringConstants = Object.freeze({ stiffness: 140, damping: 18 });

const DEFAULT_STEP_SECONDS = 0.016;
const MAX_STEP_SECONDS = 0.032;
const REST_EPSILON = 0.0005;

/**
 * Receives every key's position. `animated` is true for a frame of the spring's
 * own motion and false for a position that was set at once (a jump, or any
 * move under reduced motion).
 */
export type SpringFrame<K extends string> = (positions: Record<K, number>, animated: boolean) => void;

export interface Spring<K extends string> {
  set(targets: Partial<Record<K, number>>): void;
  jump(values: Partial<Record<K, number>>): void;
  stop(): void;
}

interface SpringValue {
  x: number;
  v: number;
  t: number;
}

/**
 * The frame's time step in seconds. Frame timestamps can lag the clock read
 * when the motion started, so a step that is zero, negative or not a number
 * counts as one ordinary frame instead of pushing the spring backwards.
 */
export function frameStep(now: number, last: number): number {
  const dt = (now - last) / 1000;
  if (!Number.isFinite(dt) || dt <= 0) return DEFAULT_STEP_SECONDS;
  return Math.min(dt, MAX_STEP_SECONDS);
}

export function createSpring<K extends string>(
  keys: readonly K[],
  { stiffness, damping }: SpringConstants,
  onFrame: SpringFrame<K>,
  frames: FrameScheduler = browserFrames,
): Spring<K> {
  const values = new Map<K, SpringValue>(keys.map((key) => [key, { x: 0, v: 0, t: 0 }]));
  let handle: number | null = null;
  let last = 0;

  const positions = (): Record<K, number> => {
    const out = {} as Record<K, number>;
    for (const [key, value] of values) out[key] = value.x;
    return out;
  };

  const step = (now: number) => {
    handle = null;
    const dt = frameStep(now, last);
    last = now;
    let moving = false;
    for (const value of values.values()) {
      value.v += (stiffness * (value.t - value.x) - damping * value.v) * dt;
      value.x += value.v * dt;
      if (Math.abs(value.v) > REST_EPSILON || Math.abs(value.t - value.x) > REST_EPSILON) {
        moving = true;
      } else {
        value.x = value.t;
        value.v = 0;
      }
    }
    onFrame(positions(), true);
    if (moving) handle = frames.request(step);
  };

  const assign = (entries: Partial<Record<K, number>>, field: "t" | "x") => {
    for (const [key, target] of Object.entries(entries) as [K, number | undefined][]) {
      const value = values.get(key);
      if (value === undefined || target === undefined) continue;
      value.t = target;
      if (field === "x") {
        value.x = target;
        value.v = 0;
      }
    }
  };

  const jump = (entries: Partial<Record<K, number>>) => {
    assign(entries, "x");
    onFrame(positions(), false);
  };

  return {
    set(targets) {
      assign(targets, "t");
      if (prefersReducedMotion()) {
        for (const value of values.values()) {
          value.x = value.t;
          value.v = 0;
        }
        onFrame(positions(), false);
        return;
      }
      if (handle === null) {
        last = frames.now();
        handle = frames.request(step);
      }
    },
    jump,
    stop() {
      if (handle !== null) frames.cancel(handle);
      handle = null;
    },
  };
}
