import type { IpcError } from "./records";

/** True for anything shaped like the native side's error: a text `code` and an `issues` array. */
export function isIpcError(value: unknown): value is IpcError {
  if (typeof value !== "object" || value === null) return false;
  const candidate = value as { code?: unknown; issues?: unknown };
  return typeof candidate.code === "string" && Array.isArray(candidate.issues);
}

/**
 * Every rejection as an `IpcError`: the error itself when it has the shape,
 * else "internal" (the shell's own plain-text errors, a missing bridge or an
 * exception).
 */
export function toIpcError(value: unknown): IpcError {
  return isIpcError(value) ? value : { code: "internal", retryable: false, issues: [] };
}
