// The launcher's store over a fake bridge, for the tests of the screens.
import { act, type ReactNode } from "react";
import { vi } from "vitest";
import type { AppInfo, CatalogStatus, DevState, Session, Settings } from "../bridge/records";
import { ToastProvider } from "../components/toast";
import { LauncherProvider } from "../store/LauncherProvider";
import { FakeBridge } from "./bridge";
import { render, type Rendered } from "./render";

export const APP_INFO: AppInfo = {
  product_name: "DUNVERRA DESKTOP",
  version: "1.0.1",
  identifier: "com.dunverra.desktop",
  build_channel: "release",
  synthetic_data: false,
};

export const SETTINGS: Settings = {
  channel: "stable",
  autostart: false,
  notifications: true,
  auto_download_updates: false,
  bandwidth_limit_kbps: 0,
  download_dir: "downloads",
  plugin_folder: "user",
  language: "it",
  reduce_motion: "system",
};

export const DEV: DevState = {
  offline: false,
  server_error: false,
  latency_ms: 0,
  host: { preset: "detected", os: "macos", arch: "arm64", os_version: "14.5" },
  large_catalog: false,
  empty_account: false,
  fail_next_download: false,
  fail_next_verification: false,
  session_expired: false,
  demo_clock: "2026-10-23T12:00:00Z",
};

export const STATUS: CatalogStatus = {
  origin: "embedded",
  connection: "online",
  fetched_at: "2026-10-23T12:00:00Z",
  checked_at: "2026-10-23T12:00:00Z",
  revision: 1,
  environment: "local",
  api_base: null,
  dropped_items: 0,
  refreshing: false,
};

/** A bridge that answers the store's start-up and polling reads; the test adds the screen's commands. */
export function launcherBridge(session: Session = { state: "signed_out", simulated: true }): FakeBridge {
  return new FakeBridge()
    .answer("get_app_info", APP_INFO)
    .answer("get_session", session)
    .answer("get_settings", SETTINGS)
    .answer("get_dev_state", DEV)
    .answer("list_downloads", [])
    .answer("get_catalog_status", STATUS)
    .answer("refresh_catalog", STATUS)
    .install();
}

/** Lets every answered command's continuation run (fake timers must be on). */
export const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
export const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

/** Renders inside the toasts and the store, and lets the start-up reads answer. */
export async function renderInLauncher(node: ReactNode): Promise<Rendered> {
  const view = render(
    <ToastProvider>
      <LauncherProvider>{node}</LauncherProvider>
    </ToastProvider>,
  );
  await settle();
  return view;
}
