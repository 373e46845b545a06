import type { InvokeFunction, InvokePayload } from "../bridge/commands";

/** What a fake command does with its input: answers a value, or a promise; a throw rejects with the thrown value. */
export type FakeHandler = (args: unknown) => unknown;

export interface FakeCall {
  command: string;
  /** As the page passed it; undefined when it passed none. */
  payload: InvokePayload | undefined;
}

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(reason: unknown): void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/**
 * A stand-in for the native side's invoke function: one handler per command,
 * every call recorded. A command without a handler rejects with the shell's
 * plain-text error.
 */
export class FakeBridge {
  readonly calls: FakeCall[] = [];
  private readonly handlers = new Map<string, FakeHandler>();

  readonly invoke: InvokeFunction = (command: string, payload: InvokePayload | undefined) => {
    this.calls.push({ command, payload });
    const handler = this.handlers.get(command);
    if (handler === undefined) return Promise.reject(`unknown command ${command}`);
    try {
      return Promise.resolve(handler(payload?.args));
    } catch (error) {
      return Promise.reject(error);
    }
  };

  /** Sets (or replaces) the handler of a command. */
  on(command: string, handler: FakeHandler): this {
    this.handlers.set(command, handler);
    return this;
  }

  /** Every call answers this value. */
  answer(command: string, value: unknown): this {
    return this.on(command, () => structuredClone(value));
  }

  /** Every call rejects with this value. */
  fail(command: string, rejection: unknown): this {
    return this.on(command, () => {
      throw rejection;
    });
  }

  count(command: string): number {
    return this.calls.filter((call) => call.command === command).length;
  }

  /** The commands called since the given call index, in order. */
  commandsSince(index: number): string[] {
    return this.calls.slice(index).map((call) => call.command);
  }

  install(): this {
    window.__DUNVERRA_INVOKE__ = this.invoke;
    return this;
  }
}

export function uninstallBridge(): void {
  delete window.__DUNVERRA_INVOKE__;
}
