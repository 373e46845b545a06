import { useLayoutEffect, useRef, type RefObject } from "react";
import { browserFrames, type FrameScheduler } from "./frames";
import { createSpring, NAV_PILL_SPRING } from "./spring";

const MAX_STRETCH = 0.35;
const STRETCH_DISTANCE = 40;

export interface NavPill {
  /** Moves the pill to the item (its offset from the top of the list), or hides it. */
  show(item: HTMLElement | null, list: HTMLElement): void;
  stop(): void;
}

function offsetWithin(item: HTMLElement, list: HTMLElement): number {
  return item.getBoundingClientRect().top - list.getBoundingClientRect().top - list.clientTop;
}

/**
 * The sliding indicator of the navigation list. While the spring carries it, it
 * stretches with its speed (taller and narrower, up to 35%); a move made at once
 * (its first placement, or any move under reduced motion) draws it at its own size.
 */
export function createNavPill(pill: HTMLElement, frames: FrameScheduler = browserFrames): NavPill {
  let previous: number | null = null;
  let placed = false;
  const spring = createSpring(
    ["y"] as const,
    NAV_PILL_SPRING,
    ({ y }, animated) => {
      const stretch =
        animated && previous !== null ? 1 + Math.min(MAX_STRETCH, Math.abs(y - previous) / STRETCH_DISTANCE) : 1;
      previous = y;
      pill.style.transform =
        `translate3d(0, ${y.toFixed(2)}px, 0) ` + `scale(${(1 / Math.sqrt(stretch)).toFixed(4)}, ${stretch.toFixed(4)})`;
    },
    frames,
  );
  return {
    show(item, list) {
      pill.dataset.visible = item === null ? "false" : "true";
      if (item === null) return;
      const y = offsetWithin(item, list);
      if (placed) {
        spring.set({ y });
      } else {
        placed = true;
        spring.jump({ y });
      }
    },
    stop: () => spring.stop(),
  };
}

export function useNavPill(
  listRef: RefObject<HTMLElement | null>,
  pillRef: RefObject<HTMLElement | null>,
  index: number,
): void {
  const animator = useRef<NavPill | null>(null);
  useLayoutEffect(() => {
    const pill = pillRef.current;
    if (pill === null) return undefined;
    const created = createNavPill(pill);
    animator.current = created;
    return () => {
      created.stop();
      animator.current = null;
    };
  }, [pillRef]);
  useLayoutEffect(() => {
    const list = listRef.current;
    if (list === null || animator.current === null) return;
    const item = index < 0 ? null : (list.querySelectorAll<HTMLElement>(".dnv-nav__item")[index] ?? null);
    animator.current.show(item, list);
  }, [listRef, index]);
}
