import type { IpcError } from "./records";

/** True for anything shaped like the native side's error: a text `code` and an `issues` array. */
export function isIpcError(value: unknown): value is IpcError {
  if (typeof value !== "object" || value === null) return false;
  const candidate = value as { code?: unknown; issues?: unknown };
  return typeof candidate.code === "string" && Array.isArray(candidate.issues);
}

/**
 * Every rejection as an `IpcError`. The shell's own plain-text errors, a
 * missing bridge or an exception all count as "internal"; an error object
 * without a usable `retryable` keeps its code and counts as not retryable.
 */
export function toIpcError(value: unknown): IpcError {
  if (!isIpcError(value)) return { code: "internal", retryable: false, issues: [] };
  if (typeof value.retryable === "boolean") return value;
  return { ...value, retryable: false };
}
