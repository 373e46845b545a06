// Screens under the real state store, over a fake bridge: records as the
// native side writes them, and a mount that waits for the store's first load.
import { act, type ReactNode } from "react";
import { vi } from "vitest";
import type {
  AppInfo,
  CatalogStatus,
  DevState,
  DownloadTask,
  LibraryItem,
  ProductCard,
  Session,
  Settings,
} from "../bridge/records";
import { ToastProvider } from "../components/toast";
import { LauncherProvider, useLauncher, type LauncherValue } from "../store";
import { FakeBridge } from "./bridge";
import { render, testTranslator, type Rendered } from "./render";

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
  download_dir: "/home/giulia/.local/share/com.dunverra.desktop/downloads",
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
  origin: "live",
  connection: "online",
  fetched_at: "2026-10-23T11:59:00Z",
  checked_at: "2026-10-23T12:00:00Z",
  revision: 7,
  environment: "production",
  api_base: "https://api.dunverra.com",
  dropped_items: 0,
  refreshing: false,
};
export const SIGNED_OUT: Session = { state: "signed_out", simulated: false };

export function task(task_id: string, state: DownloadTask["state"], changes: Partial<DownloadTask> = {}): DownloadTask {
  return {
    task_id,
    product_id: "aurora-eq",
    title: "Aurora EQ",
    version: "2.1.0",
    kind: "install",
    state,
    bytes_done: 0,
    bytes_total: 1000,
    speed_bytes_per_second: 0,
    eta_seconds: null,
    error: null,
    simulated: false,
    ...changes,
  };
}

export function card(product_id: string, changes: Partial<ProductCard> = {}): ProductCard {
  return {
    product_id,
    title: product_id,
    kind: "plugin",
    category: "eq",
    summary: "",
    formats: ["vst3"],
    platforms: ["macos"],
    icon: { reference: `media/${product_id}.png`, alt: "", url: null },
    badges: [],
    actions: {
      state: "owned",
      primary: { action: "install", enabled: true },
      secondary: [],
      reason: { code: "ready_to_install" },
      installed_version: null,
      available_version: "1.0.0",
    },
    listed_at: null,
    site_url: null,
    ...changes,
  };
}

export function libraryItem(cardValue: ProductCard, license_source: LibraryItem["license_source"] = null): LibraryItem {
  return { card: cardValue, entitlement: "active", license_source };
}

export const text = (key: string, params?: Record<string, unknown>) => testTranslator.t(key, params);

/** A bridge that answers the store's start-up reads. */
export function standardBridge(changes: { session?: Session; tasks?: DownloadTask[]; items?: LibraryItem[] } = {}): FakeBridge {
  const session = changes.session ?? SIGNED_OUT;
  return new FakeBridge()
    .answer("get_app_info", APP_INFO)
    .answer("get_session", session)
    .answer("get_settings", SETTINGS)
    .answer("get_dev_state", DEV)
    .answer("list_downloads", changes.tasks ?? [])
    .answer("get_catalog_status", STATUS)
    .answer("refresh_catalog", STATUS)
    .answer("get_library", { session, items: changes.items ?? [], source: null })
    .install();
}

/** Lets every answered command's continuation run, without moving the clock. */
export const settle = () => act(() => vi.advanceTimersByTimeAsync(0));

export interface Mounted extends Rendered {
  /** The store's value of the latest render. */
  store(): LauncherValue;
}

/** Renders `node` under toasts and the store and waits for the store's first reads. */
export async function mountWithStore(node: ReactNode): Promise<Mounted> {
  let latest: LauncherValue | null = null;
  function Probe() {
    latest = useLauncher();
    return null;
  }
  const view = render(
    <ToastProvider>
      <LauncherProvider>
        <Probe />
        {node}
      </LauncherProvider>
    </ToastProvider>,
  );
  await settle();
  return { ...view, store: () => latest! };
}

/** The toasts on screen, as tone and text. */
export function toasts(): [string, string][] {
  return [...document.querySelectorAll(".dnv-toast")].map((toast) => [
    toast.className.replace("dnv-toast dnv-toast--", ""),
    toast.querySelector(".dnv-toast__message")!.textContent!,
  ]);
}

/** Clicks inside act and lets the commands it started answer. */
export async function press(element: Element | null | undefined): Promise<void> {
  if (element === null || element === undefined) throw new Error("nothing to press");
  act(() => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  });
  await settle();
}

/** The element whose own text is exactly `label`, among those `selector` matches. */
export function byText(root: ParentNode, selector: string, label: string): HTMLElement {
  const found = [...root.querySelectorAll<HTMLElement>(selector)].find((element) => element.textContent?.trim() === label);
  if (found === undefined) throw new Error(`no ${selector} reads "${label}"`);
  return found;
}
