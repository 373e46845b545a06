import type { FrameScheduler } from "../motion/frames";

/** Animation frames that run only when the test says so, at the times it gives. */
export class ManualFrames implements FrameScheduler {
  clock = 1000;
  private pending = new Map<number, (now: number) => void>();
  private nextHandle = 1;

  request(callback: (now: number) => void): number {
    const handle = this.nextHandle++;
    this.pending.set(handle, callback);
    return handle;
  }

  cancel(handle: number): void {
    this.pending.delete(handle);
  }

  now(): number {
    return this.clock;
  }

  get scheduled(): number {
    return this.pending.size;
  }

  /** Runs the frames requested so far at `clock + step` (or at `at` when given). */
  tick(step = 16, at?: number): void {
    this.clock = at ?? this.clock + step;
    const due = [...this.pending.values()];
    this.pending.clear();
    for (const callback of due) callback(this.clock);
  }
}
