import type { DownloadError, DownloadState, DownloadTask } from "../bridge/records";
import type { IconName, Tone } from "../components";

/** The pill of each task state. */
export const DOWNLOAD_STATE_LOOK: Readonly<Record<DownloadState, { icon: IconName; tone: Tone }>> = Object.freeze({
  queued: { icon: "clock", tone: "neutral" },
  downloading: { icon: "download", tone: "accent" },
  paused: { icon: "pause", tone: "neutral" },
  verifying: { icon: "shield", tone: "info" },
  installing: { icon: "program", tone: "info" },
  completed: { icon: "check-circle", tone: "success" },
  failed: { icon: "error", tone: "danger" },
  cancelled: { icon: "close", tone: "neutral" },
});

export const DOWNLOAD_PHASES = Object.freeze(["download", "verify", "install", "ready"] as const);
export type PhaseStatus = "done" | "current" | "failed" | "next";

/** The step a task has reached; a failure points at the step that failed. */
export function downloadPhaseIndex(state: DownloadState, error: DownloadError | null): number {
  switch (state) {
    case "verifying":
      return 1;
    case "installing":
      return 2;
    case "completed":
      return 3;
    case "failed":
      if (error === "verification_failed") return 1;
      if (error === "install_declined" || error === "install_failed") return 2;
      return 0;
    default:
      return 0;
  }
}

export function phaseStatus(phase: number, task: Pick<DownloadTask, "state" | "error">): PhaseStatus {
  const current = downloadPhaseIndex(task.state, task.error);
  if (task.state === "completed" || phase < current) return "done";
  if (phase > current) return "next";
  return task.state === "failed" ? "failed" : "current";
}

export const isRunningTask = (task: Pick<DownloadTask, "state">) =>
  task.state === "downloading" || task.state === "verifying" || task.state === "installing";

/** Completed and cancelled tasks are finished; every other one, failed included, still wants attention. */
export const isFinishedTask = (task: Pick<DownloadTask, "state">) =>
  task.state === "completed" || task.state === "cancelled";

export function rawFraction(task: Pick<DownloadTask, "bytes_done" | "bytes_total">): number {
  return task.bytes_total === 0 ? 0 : task.bytes_done / task.bytes_total;
}

/** The one test by which texts choose their macOS wording. */
export function isMacPlatform(): boolean {
  if (typeof navigator === "undefined") return false;
  return navigator.platform.startsWith("Mac") || /\bMacintosh\b/.test(navigator.userAgent);
}

/** The key and parameters of a remaining time of `seconds`. */
export function etaMessage(seconds: number): { key: string; params: Record<string, number> } {
  if (seconds >= 3600) {
    return {
      key: "product.download.eta_hours",
      params: { hours: Math.floor(seconds / 3600), minutes: Math.floor((seconds % 3600) / 60) },
    };
  }
  if (seconds >= 60) {
    return { key: "product.download.eta_minutes", params: { minutes: Math.floor(seconds / 60), seconds: seconds % 60 } };
  }
  return { key: "product.download.eta_seconds", params: { seconds } };
}

export function downloadErrorKey(error: DownloadError, mac: boolean): string {
  return error === "install_failed" && mac
    ? "product.download.error_install_failed_macos"
    : `product.download.error_${error}`;
}
