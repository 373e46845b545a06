// Helpers for the tests of the downloads, library, account, settings and
// demo screens and of the frame, over the store harness of `./launcher`.
import { act, type ReactNode } from "react";
import type { DownloadTask, LibraryItem, ProductCard, Session } from "../bridge/records";
import { useLauncher, type LauncherValue } from "../store";
import type { FakeBridge } from "./bridge";
import { launcherBridge, renderInLauncher, settle } from "./launcher";
import { productCard } from "./records";
import { testTranslator, type Rendered } from "./render";

export { APP_INFO, DEV, SETTINGS, STATUS, settle } from "./launcher";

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

/** A card named by its id, without summary or picture. */
export function card(product_id: string, changes: Partial<ProductCard> = {}): ProductCard {
  const icon = { reference: `media/${product_id}.png`, alt: "", url: null };
  return productCard({ product_id, title: product_id, summary: "", icon, site_url: null, ...changes });
}

export function libraryItem(cardValue: ProductCard, license_source: LibraryItem["license_source"] = null): LibraryItem {
  return { card: cardValue, entitlement: "active", license_source };
}

export const text = (key: string, params?: Record<string, unknown>) => testTranslator.t(key, params);

/** The store's bridge, with a task list and a library. */
export function standardBridge(changes: { session?: Session; tasks?: DownloadTask[]; items?: LibraryItem[] } = {}): FakeBridge {
  const session = changes.session ?? { state: "signed_out", simulated: false };
  return launcherBridge(session)
    .answer("list_downloads", changes.tasks ?? [])
    .answer("get_library", { session, items: changes.items ?? [], source: null });
}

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
  const view = await renderInLauncher(
    <>
      <Probe />
      {node}
    </>,
  );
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
