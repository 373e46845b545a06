import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type {
  CatalogStatus,
  DevState,
  DownloadTask,
  ProductAction,
  ProductCard,
  Session,
} from "../bridge/records";
import { ToastProvider } from "../components/toast";
import { deferred, FakeBridge, uninstallBridge } from "../test-support/bridge";
import { APP_INFO, DEV, SETTINGS, task } from "../test-support/launcherHarness";
import { render, testTranslator } from "../test-support/render";
import {
  DOWNLOAD_POLL_MS,
  LauncherProvider,
  STATUS_POLL_IDLE_MS,
  STATUS_POLL_REFRESHING_MS,
  useLauncher,
  type LauncherValue,
} from "./LauncherProvider";

// Fixtures: the records as the native side writes them.

const SIGNED_IN: Session = { state: "signed_in", display_name: "Giulia", simulated: true };
const STATUS: CatalogStatus = {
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

function status(changes: Partial<CatalogStatus> = {}): CatalogStatus {
  return { ...STATUS, ...changes };
}

function card(changes: Partial<ProductCard> = {}): ProductCard {
  return {
    product_id: "aurora-eq",
    title: "Aurora EQ",
    kind: "plugin",
    category: "eq",
    summary: "Un equalizzatore.",
    formats: ["vst3"],
    platforms: ["macos"],
    icon: { reference: "media/aurora.png", alt: "", url: null },
    badges: [],
    actions: {
      state: "owned",
      primary: { action: "install", enabled: true },
      secondary: [],
      reason: { code: "ready_to_install" },
      installed_version: null,
      available_version: "2.1.0",
    },
    listed_at: null,
    site_url: "https://www.dunverra.com/aurora-eq",
    ...changes,
  };
}

const text = (key: string, params?: Record<string, unknown>) => testTranslator.t(key, params);
const OFFLINE_ERROR = { code: "offline", retryable: true, issues: [] };

// The harness: a fake bridge, the store under the kit's toasts, and a probe that keeps the store's latest value.

let bridge: FakeBridge;
let store: LauncherValue;

function Probe() {
  store = useLauncher();
  return null;
}

function standardBridge(tasks: DownloadTask[] = []): FakeBridge {
  return new FakeBridge()
    .answer("get_app_info", APP_INFO)
    .answer("get_session", SIGNED_IN)
    .answer("get_settings", SETTINGS)
    .answer("get_dev_state", DEV)
    .answer("list_downloads", tasks)
    .answer("get_catalog_status", STATUS)
    .answer("refresh_catalog", STATUS)
    .install();
}

/** Lets every answered command's continuation run, without moving the clock. */
const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

let mounted: { unmount(): void }[] = [];

async function mountStore() {
  const view = render(
    <ToastProvider>
      <LauncherProvider>
        <Probe />
      </LauncherProvider>
    </ToastProvider>,
  );
  mounted.push(view);
  await settle();
  return view;
}

/** The toasts on screen, as tone and text. */
function toasts(): [string, string][] {
  return [...document.querySelectorAll(".dnv-toast")].map((toast) => [
    toast.className.replace("dnv-toast dnv-toast--", ""),
    toast.querySelector(".dnv-toast__message")!.textContent!,
  ]);
}

/** Runs a store operation inside act and waits for all it started. */
async function run<T>(operation: () => Promise<T> | T): Promise<T> {
  let result!: T;
  await act(async () => {
    result = await operation();
  });
  await settle();
  return result;
}

const focusWindow = () => act(() => void window.dispatchEvent(new FocusEvent("focus")));

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-10-23T12:00:00Z"));
  window.location.hash = "";
});

afterEach(() => {
  // A store left mounted would keep answering window events in later tests.
  for (const view of mounted) view.unmount();
  mounted = [];
  document.body.innerHTML = "";
  uninstallBridge();
  vi.restoreAllMocks();
  vi.useRealTimers();
  document.documentElement.removeAttribute("data-motion");
});

describe("useLauncher", () => {
  it("fails outside a provider", () => {
    function Outside() {
      useLauncher();
      return null;
    }
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Outside />)).toThrow("useLauncher() needs a <LauncherProvider> above it");
  });
});

describe("start-up", () => {
  it("applies the five reads together once all have answered", async () => {
    bridge = standardBridge([task("t1", "paused")]);
    const session = deferred<Session>();
    bridge.on("get_session", () => session.promise);
    await mountStore();
    expect(bridge.calls.slice(0, 5).map((call) => call.command).sort()).toEqual(
      ["get_app_info", "get_dev_state", "get_session", "get_settings", "list_downloads"].sort(),
    );
    expect(store).toMatchObject({ info: null, session: null, settings: null, dev: null, downloads: [] });

    await act(async () => session.resolve(SIGNED_IN));
    await settle();
    expect(store).toMatchObject({ info: APP_INFO, session: SIGNED_IN, settings: SETTINGS, dev: DEV });
    expect(store.downloads.map((t) => t.task_id)).toEqual(["t1"]);
    expect(toasts()).toEqual([]);
  });

  it.each([
    ["system", "system"],
    ["on", "reduced"],
    ["off", "full"],
  ] as const)("sets the document's motion from reduce_motion %s", async (setting, motion) => {
    bridge = standardBridge().answer("get_settings", { ...SETTINGS, reduce_motion: setting });
    await mountStore();
    expect(document.documentElement.getAttribute("data-motion")).toBe(motion);
  });

  it("applies none of them when one fails, shows one toast and does not retry", async () => {
    bridge = standardBridge().fail("get_dev_state", OFFLINE_ERROR);
    await mountStore();
    expect(store).toMatchObject({ info: null, session: null, settings: null, dev: null });
    expect(toasts()).toEqual([["danger", text("error.offline")]]);
    expect(document.documentElement.hasAttribute("data-motion")).toBe(false);
    await advance(60_000);
    expect(bridge.count("get_app_info")).toBe(1);
  });

  it("toasts only the tasks that complete after start, each once", async () => {
    bridge = standardBridge([
      task("t1", "completed"),
      task("t2", "downloading", { title: "Nebula Verb", simulated: true }),
      task("t3", "installing"),
    ]);
    await mountStore();
    expect(toasts()).toEqual([]);

    const finished = [
      task("t1", "completed"),
      task("t2", "completed", { title: "Nebula Verb", simulated: true }),
      task("t3", "completed"),
    ];
    bridge.answer("list_downloads", finished);
    const version = store.version;
    await advance(DOWNLOAD_POLL_MS);
    expect(toasts()).toEqual([
      ["success", text("launcher.toast.download_done", { title: "Nebula Verb" })],
      ["success", text("launcher.toast.installed", { title: "Aurora EQ" })],
    ]);
    expect(store.version).toBe(version + 1);

    // The tasks stay in the list; reading it again is not news.
    await run(() => store.refreshDownloads());
    expect(toasts()).toHaveLength(2);
    expect(store.version).toBe(version + 1);
  });
});

describe("catalog status polling", () => {
  it("reads every second while refreshing, every 15 seconds otherwise, and at once when the flag flips", async () => {
    bridge = standardBridge().answer("get_catalog_status", status({ refreshing: true }));
    await mountStore();
    const reads = () => bridge.count("get_catalog_status");
    // Unknown counts as refreshing, so the first answer (refreshing) changes no period.
    expect(reads()).toBe(1);
    await advance(STATUS_POLL_REFRESHING_MS);
    expect(reads()).toBe(2);
    await advance(STATUS_POLL_REFRESHING_MS);
    expect(reads()).toBe(3);

    bridge.answer("get_catalog_status", status({ refreshing: false }));
    await advance(STATUS_POLL_REFRESHING_MS);
    expect(reads()).toBe(5); // the answer turned the flag off: an immediate read
    await advance(STATUS_POLL_IDLE_MS - 1);
    expect(reads()).toBe(5);
    await advance(1);
    expect(reads()).toBe(6);

    bridge.answer("get_catalog_status", status({ refreshing: true }));
    await advance(STATUS_POLL_IDLE_MS);
    expect(reads()).toBe(8);
    await advance(STATUS_POLL_REFRESHING_MS);
    expect(reads()).toBe(9);
  });

  it("starts idle polling after a first answer that is not refreshing, and ignores failed reads", async () => {
    bridge = standardBridge().fail("get_catalog_status", OFFLINE_ERROR);
    await mountStore();
    await advance(3 * STATUS_POLL_REFRESHING_MS);
    expect(bridge.count("get_catalog_status")).toBe(4);
    expect(toasts()).toEqual([]);
    expect(store.catalog).toBeNull();

    bridge.answer("get_catalog_status", STATUS);
    await advance(STATUS_POLL_REFRESHING_MS);
    expect(store.catalog).toEqual(STATUS);
    expect(bridge.count("get_catalog_status")).toBe(6);
    await advance(STATUS_POLL_IDLE_MS - 1);
    expect(bridge.count("get_catalog_status")).toBe(6);
  });

  it("drops an answer that arrives after its timer was replaced", async () => {
    bridge = standardBridge();
    const first = deferred<CatalogStatus>();
    bridge.on("get_catalog_status", () => first.promise);
    await mountStore();

    bridge.answer("get_catalog_status", status({ revision: 9 }));
    bridge.answer("refresh_catalog", status({ revision: 9 }));
    await run(() => store.refreshCatalog());
    expect(store.catalog?.revision).toBe(9);

    await act(async () => first.resolve(status({ revision: 1 })));
    await settle();
    expect(store.catalog?.revision).toBe(9);
  });

  it("stops polling when the store is removed", async () => {
    bridge = standardBridge([task("t1", "downloading")]);
    const view = await mountStore();
    view.unmount();
    mounted = [];
    const calls = bridge.calls.length;
    await advance(60_000);
    expect(bridge.calls.length).toBe(calls);
  });
});

describe("a session that ends after start", () => {
  it("is read with each status poll, and a change reloads the screens once", async () => {
    bridge = standardBridge();
    await mountStore();
    const reads = bridge.count("get_session");
    await advance(STATUS_POLL_IDLE_MS);
    expect(bridge.count("get_session")).toBe(reads + 1);
    expect(store.version).toBe(0);

    const expired: Session = { state: "expired", display_name: "Giulia" };
    bridge.answer("get_session", expired);
    await advance(STATUS_POLL_IDLE_MS);
    expect(store.session).toEqual(expired);
    expect(store.version).toBe(1);
    await advance(STATUS_POLL_IDLE_MS);
    expect(store.version).toBe(1);

    bridge.fail("get_session", OFFLINE_ERROR);
    await advance(STATUS_POLL_IDLE_MS);
    expect(store.session).toEqual(expired);
    expect(toasts()).toEqual([]);
  });

  it("is not followed before the start-up load has shown one", async () => {
    bridge = standardBridge().fail("get_dev_state", OFFLINE_ERROR);
    await mountStore();
    const reads = bridge.count("get_session");
    await advance(STATUS_POLL_IDLE_MS);
    expect(bridge.count("get_session")).toBe(reads + 1);
    expect(store.session).toBeNull();
    expect(store.version).toBe(0);
  });
});

describe("a new catalog status", () => {
  it.each<[string, Partial<CatalogStatus>, number]>([
    ["the same status", {}, 0],
    ["other dropped items", { dropped_items: 3 }, 0],
    ["other times", { fetched_at: "2026-10-23T12:05:00Z", checked_at: "2026-10-23T12:06:00Z" }, 0],
    ["another refreshing flag", { refreshing: true }, 0],
    ["another revision", { revision: 8 }, 1],
    ["no revision", { revision: null }, 1],
    ["another origin", { origin: "cache" }, 1],
    ["another connection", { connection: "offline" }, 1],
  ])("with %s (%j) reloads the screens %i times", async (_label, changes, reloads) => {
    bridge = standardBridge();
    await mountStore();
    // The very first status only records what it was.
    expect(store.version).toBe(0);
    // A changed refreshing flag makes the store read the status again at once.
    bridge.answer("refresh_catalog", status(changes)).answer("get_catalog_status", status(changes));
    await run(() => store.refreshCatalog());
    expect(store.catalog).toEqual(status(changes));
    expect(store.version).toBe(reloads);
  });

  it.each<[string, Partial<CatalogStatus>, DevState | null, string | null]>([
    ["online", { connection: "online" }, DEV, null],
    ["offline with a fetch time", { connection: "offline" }, DEV, STATUS.fetched_at],
    ["offline without a fetch time", { connection: "offline", fetched_at: null }, DEV, DEV.demo_clock],
    ["offline without a fetch time or dev state", { connection: "offline", fetched_at: null }, null, STATUS.checked_at],
    ["offline without any time", { connection: "offline", fetched_at: null, checked_at: null }, null, null],
    ["in server error", { connection: "server_error" }, DEV, null],
  ])("%s gives its offline indication", async (_label, changes, dev, since) => {
    bridge = standardBridge().answer("get_catalog_status", status(changes));
    if (dev === null) bridge.fail("get_dev_state", OFFLINE_ERROR);
    await mountStore();
    expect(store.offline).toEqual(since === null ? null : { since });
  });
});

describe("task polling", () => {
  it("reads the list every 400 ms while a task is active and stops once none is", async () => {
    bridge = standardBridge([task("t1", "queued")]);
    await mountStore();
    const reads = () => bridge.count("list_downloads");
    expect(reads()).toBe(1);
    await advance(DOWNLOAD_POLL_MS);
    expect(reads()).toBe(2);
    for (const state of ["downloading", "verifying", "installing"] as const) {
      bridge.answer("list_downloads", [task("t1", state)]);
      await advance(DOWNLOAD_POLL_MS);
    }
    expect(reads()).toBe(5);
    bridge.answer("list_downloads", [task("t1", "paused")]);
    await advance(DOWNLOAD_POLL_MS);
    expect(reads()).toBe(6);
    await advance(10 * DOWNLOAD_POLL_MS);
    expect(reads()).toBe(6);
  });

  it("does not poll for a paused task, and starts again when resuming it makes it active", async () => {
    bridge = standardBridge([task("t1", "completed"), task("t2", "paused")]);
    await mountStore();
    await advance(10 * DOWNLOAD_POLL_MS);
    expect(bridge.count("list_downloads")).toBe(1);

    bridge.answer("resume_download", task("t2", "downloading"));
    bridge.answer("list_downloads", [task("t1", "completed"), task("t2", "downloading")]);
    await run(() => store.runCommand(card(), "resume"));
    expect(bridge.calls.find((call) => call.command === "resume_download")?.payload).toEqual({ args: { task_id: "t2" } });
    expect(bridge.count("list_downloads")).toBe(2);
    await advance(DOWNLOAD_POLL_MS);
    expect(bridge.count("list_downloads")).toBe(3);
  });

  it("shows a toast for each failed poll", async () => {
    bridge = standardBridge([task("t1", "downloading")]);
    await mountStore();
    bridge.fail("list_downloads", "broken pipe");
    await advance(2 * DOWNLOAD_POLL_MS);
    expect(toasts()).toEqual([
      ["danger", text("error.internal")],
      ["danger", text("error.internal")],
    ]);
    // The last list still holds an active task, so the poll goes on.
    expect(store.downloads.map((t) => t.state)).toEqual(["downloading"]);
  });
});

describe("the focus rule", () => {
  it("refreshes the catalog on the first focus and then at most once a minute", async () => {
    bridge = standardBridge();
    await mountStore();
    bridge.answer("refresh_catalog", status({ revision: 8 }));
    focusWindow();
    await settle();
    expect(bridge.count("refresh_catalog")).toBe(1);
    expect(store.catalog?.revision).toBe(8);
    expect(store.version).toBe(1);

    await advance(59_999);
    focusWindow();
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(bridge.count("refresh_catalog")).toBe(1);
    await advance(1);
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await settle();
    expect(bridge.count("refresh_catalog")).toBe(2);
    expect(bridge.count("get_library")).toBe(0);
    expect(toasts()).toEqual([]);
  });

  it("does nothing while the document is hidden, and ignores failures", async () => {
    bridge = standardBridge().fail("refresh_catalog", OFFLINE_ERROR);
    await mountStore();
    const visibility = vi.spyOn(document, "visibilityState", "get").mockReturnValue("hidden");
    focusWindow();
    expect(bridge.count("refresh_catalog")).toBe(0);
    visibility.mockReturnValue("visible");
    focusWindow();
    await settle();
    expect(bridge.count("refresh_catalog")).toBe(1);
    expect(toasts()).toEqual([]);
  });

  it("after a purchase on the site, re-reads the library on focus at most every 15 seconds for 30 minutes", async () => {
    bridge = standardBridge()
      .answer("open_external_link", { url: "https://www.dunverra.com/aurora-eq", opened: true, simulated: false })
      .answer("get_library", { session: SIGNED_IN, items: [], source: null });
    await mountStore();
    focusWindow(); // spends the first catalog refresh
    await settle();

    await run(() => store.runCommand(card(), "buy_on_site"));
    expect(bridge.calls.at(-1)).toMatchObject({
      command: "open_external_link",
      payload: { args: { url: "https://www.dunverra.com/aurora-eq" } },
    });
    const version = store.version;
    focusWindow();
    await settle();
    expect(bridge.count("get_library")).toBe(1);
    expect(store.version).toBe(version + 1);

    await advance(14_999);
    focusWindow();
    expect(bridge.count("get_library")).toBe(1);
    await advance(1);
    focusWindow();
    expect(bridge.count("get_library")).toBe(2);

    await advance(1_800_000 - 15_000 - 1);
    focusWindow();
    expect(bridge.count("get_library")).toBe(3);
    await advance(15_000);
    focusWindow();
    expect(bridge.count("get_library")).toBe(3);
  });
});

describe("runCommand", () => {
  const openTasks = [
    task("t1", "paused"),
    task("t2", "cancelled"),
    task("t3", "completed"),
    task("t9", "paused", { product_id: "other" }),
  ];
  const simulatedTask = task("t5", "queued", { simulated: true });

  // action, the answers it needs, the commands it sends after start-up, the toast it shows
  it.each<[ProductAction, Record<string, unknown>, [string, unknown][], [string, string] | null]>([
    [
      "claim_free",
      { claim_free_product: card().actions },
      [["claim_free_product", { product_id: "aurora-eq" }], ["list_downloads", undefined]],
      ["success", text("launcher.toast.claimed", { title: "Aurora EQ" })],
    ],
    [
      "install",
      { start_download: simulatedTask },
      [["start_download", { product_id: "aurora-eq" }], ["list_downloads", undefined]],
      ["info", text("launcher.toast.download_started", { title: "Aurora EQ" })],
    ],
    [
      "update",
      { start_download: task("t5", "queued") },
      [["start_download", { product_id: "aurora-eq" }], ["list_downloads", undefined]],
      ["info", text("launcher.toast.download_started_real", { title: "Aurora EQ" })],
    ],
    [
      "open",
      { open_product: { product_id: "aurora-eq", simulated: true } },
      [["open_product", { product_id: "aurora-eq" }], ["list_downloads", undefined]],
      ["info", text("launcher.toast.opened", { title: "Aurora EQ" })],
    ],
    // The latest task of the product that is not completed, a cancelled one included.
    ["pause", { pause_download: openTasks[1] }, [["pause_download", { task_id: "t2" }], ["list_downloads", undefined]], null],
    ["resume", { resume_download: openTasks[1] }, [["resume_download", { task_id: "t2" }], ["list_downloads", undefined]], null],
    ["retry", { retry_download: openTasks[1] }, [["retry_download", { task_id: "t2" }], ["list_downloads", undefined]], null],
    ["cancel_download", { cancel_download: null }, [["cancel_download", { task_id: "t2" }], ["list_downloads", undefined]], null],
    [
      "view_on_site",
      { open_external_link: { url: "https://www.dunverra.com/aurora-eq", opened: true, simulated: false } },
      [["open_external_link", { url: "https://www.dunverra.com/aurora-eq" }]],
      null,
    ],
    ["installed", {}, [], null],
    ["queued", {}, [], null],
    ["not_compatible", {}, [], null],
  ])("%s", async (action, answers, commands, toast) => {
    bridge = standardBridge(openTasks);
    for (const [command, value] of Object.entries(answers)) bridge.answer(command, value);
    await mountStore();
    const from = bridge.calls.length;
    await run(() => store.runCommand(card(), action));
    const sent = bridge.calls
      .slice(from)
      .filter((call) => call.command !== "get_catalog_status")
      .map((call): [string, unknown] => [call.command, call.payload?.args]);
    expect(sent).toEqual(commands);
    expect(toasts()).toEqual(toast === null ? [] : [toast]);
    expect(store.version).toBe(commands.some(([command]) => command === "list_downloads") ? 1 : 0);
    expect(store.busyProduct).toBeNull();
  });

  it("opens the product's real program with its own text", async () => {
    bridge = standardBridge().answer("open_product", { product_id: "aurora-eq", simulated: false });
    await mountStore();
    await run(() => store.runCommand(card(), "open"));
    expect(toasts()).toEqual([["info", text("launcher.toast.opened_real", { title: "Aurora EQ" })]]);
  });

  it.each<[ProductAction, DownloadTask[], Partial<ProductCard>]>([
    ["buy_on_site", [], { site_url: null }],
    ["view_on_site", [], { site_url: null }],
    ["pause", [task("t3", "completed"), task("t9", "paused", { product_id: "other" })], {}],
    ["cancel_download", [], {}],
  ])("%s without what it acts on does nothing at all", async (action, tasks, changes) => {
    bridge = standardBridge(tasks);
    await mountStore();
    const from = bridge.calls.length;
    await run(() => store.runCommand(card(changes), action));
    expect(bridge.commandsSince(from).filter((command) => command !== "get_catalog_status")).toEqual([]);
    expect(toasts()).toEqual([]);
    expect(store.version).toBe(0);
  });

  it.each<[ProductAction, string]>([
    ["sign_in", "#/account"],
    ["view_included", "#/product/suite%2F2"],
  ])("%s moves to %s", async (action, hash) => {
    bridge = standardBridge();
    await mountStore();
    await run(() => store.runCommand(card({ product_id: "suite/2" }), action));
    expect(window.location.hash).toBe(hash);
  });

  it("marks the product busy while its operation runs, and the first to end clears the mark", async () => {
    bridge = standardBridge();
    const first = deferred();
    const second = deferred();
    bridge.on("start_download", () => first.promise).on("claim_free_product", () => second.promise);
    await mountStore();

    let firstDone!: Promise<void>;
    act(() => void (firstDone = store.runCommand(card(), "install")));
    expect(store.busyProduct).toBe("aurora-eq");
    act(() => void store.runCommand(card({ product_id: "nebula-verb", title: "Nebula Verb" }), "claim_free"));
    expect(store.busyProduct).toBe("nebula-verb");

    await act(async () => {
      first.resolve(task("t1", "queued"));
      await firstDone;
    });
    expect(store.busyProduct).toBeNull();
    await act(async () => second.resolve(card().actions));
    await settle();
    expect(store.busyProduct).toBeNull();
  });

  it("shows a failure as a toast, skips the re-read and clears the busy mark", async () => {
    bridge = standardBridge().fail("start_download", { code: "not_entitled", retryable: false, issues: [] });
    await mountStore();
    const from = bridge.calls.length;
    await run(() => store.runCommand(card(), "install"));
    expect(bridge.commandsSince(from).filter((command) => command !== "get_catalog_status")).toEqual(["start_download"]);
    expect(toasts()).toEqual([["danger", text("error.not_entitled")]]);
    expect(store.busyProduct).toBeNull();
    expect(store.version).toBe(0);
  });
});

describe("the uninstall confirmation", () => {
  const dialog = () => document.querySelector<HTMLDialogElement>("dialog.dnv-dialog--danger")!;
  const isOpen = () => dialog().open || dialog().hasAttribute("open");
  const press = (selector: string) =>
    act(() => void dialog().querySelector<HTMLButtonElement>(selector)!.click());

  it("asks first, and cancelling sends nothing", async () => {
    bridge = standardBridge();
    await mountStore();
    expect(isOpen()).toBe(false);
    await run(() => store.runCommand(card(), "uninstall"));
    expect(isOpen()).toBe(true);
    expect(dialog().querySelector("h2")!.textContent).toBe(text("launcher.confirm.uninstall_title", { title: "Aurora EQ" }));
    expect(dialog().querySelector(".dnv-dialog__body")!.textContent).toBe(text("launcher.confirm.uninstall_body"));
    expect(dialog().querySelector('button[type="submit"]')!.textContent).toBe(text("launcher.confirm.uninstall"));

    press("button:not([type=submit])");
    expect(isOpen()).toBe(false);
    expect(bridge.count("uninstall_product")).toBe(0);
    expect(store.busyProduct).toBeNull();
  });

  it("confirming uninstalls once, toasts and reloads the screens without re-reading the tasks", async () => {
    bridge = standardBridge().answer("uninstall_product", card().actions);
    await mountStore();
    await run(() => store.runCommand(card(), "uninstall"));
    const from = bridge.calls.length;
    act(() => {
      // A double submit of the same dialog must not uninstall twice.
      dialog().querySelector<HTMLButtonElement>('button[type="submit"]')!.click();
      dialog().querySelector<HTMLButtonElement>('button[type="submit"]')!.click();
    });
    await settle();
    expect(isOpen()).toBe(false);
    expect(bridge.calls.slice(from).filter((call) => call.command !== "get_catalog_status")).toEqual([
      { command: "uninstall_product", payload: { args: { product_id: "aurora-eq" } } },
    ]);
    expect(toasts()).toEqual([["success", text("launcher.toast.uninstalled", { title: "Aurora EQ" })]]);
    expect(store.version).toBe(1);
  });

  it("shows a failed uninstall as a toast", async () => {
    bridge = standardBridge().fail("uninstall_product", { code: "not_allowed", retryable: false, issues: [] });
    await mountStore();
    await run(() => store.runCommand(card(), "uninstall"));
    press('button[type="submit"]');
    await settle();
    expect(toasts()).toEqual([["danger", text("error.not_allowed")]]);
    expect(store.version).toBe(0);
  });
});

describe("account, settings and dev operations", () => {
  it.each<[string, Session, string]>([
    [
      "with the customer account",
      { state: "signed_in", display_name: "Giulia", simulated: false },
      "launcher.account.signed_in_toast_account",
    ],
    ["with the demo account", { state: "signed_in", display_name: "Demo", simulated: true }, "launcher.account.signed_in_toast"],
  ])("signIn %s sets the session, toasts and reloads", async (_label, answered, key) => {
    bridge = standardBridge().answer("get_session", { state: "signed_out", simulated: false }).answer("sign_in", answered);
    await mountStore();
    expect(await run(() => store.signIn())).toBe(true);
    expect(store.session).toEqual(answered);
    expect(toasts()).toEqual([["success", text(key)]]);
    expect(store.version).toBe(1);
  });

  it("a failed signIn resolves to false and keeps the session", async () => {
    bridge = standardBridge().fail("sign_in", { code: "conflict", retryable: false, issues: [] });
    await mountStore();
    expect(await run(() => store.signIn())).toBe(false);
    expect(store.session).toEqual(SIGNED_IN);
    expect(toasts()).toEqual([["danger", text("error.conflict")]]);
    expect(store.version).toBe(0);
  });

  it("signOut sets the session, re-reads the tasks and reloads; a failed step stops there", async () => {
    const signedOut: Session = { state: "signed_out", simulated: true };
    bridge = standardBridge().answer("sign_out", signedOut).answer("list_downloads", [task("t1", "cancelled")]);
    await mountStore();
    await run(() => store.signOut());
    expect(store.session).toEqual(signedOut);
    expect(store.downloads.map((t) => t.state)).toEqual(["cancelled"]);
    expect(toasts()).toEqual([["info", text("launcher.account.signed_out_toast")]]);
    expect(store.version).toBe(1);

    bridge.fail("list_downloads", OFFLINE_ERROR);
    await run(() => store.signOut());
    expect(toasts().at(-1)).toEqual(["danger", text("error.offline")]);
    expect(store.version).toBe(1);
  });

  it.each<[string, object, number]>([
    ["without a channel", { bandwidth_limit_kbps: 1000 }, 0],
    ["with a channel", { channel: "beta" }, 1],
  ])("updateSettings %s (%j) reloads the screens %i times", async (_label, patch, reloads) => {
    const answered = { ...SETTINGS, ...patch, reduce_motion: "off" };
    bridge = standardBridge().answer("update_settings", answered);
    await mountStore();
    await run(() => store.updateSettings(patch));
    expect(bridge.calls.at(-1)).toMatchObject({ command: "update_settings", payload: { args: patch } });
    expect(store.settings).toEqual(answered);
    expect(document.documentElement.getAttribute("data-motion")).toBe("full");
    expect(toasts()).toEqual([["success", text("launcher.settings.saved")]]);
    expect(store.version).toBe(reloads);
  });

  it("a failed updateSettings keeps the settings", async () => {
    bridge = standardBridge().fail("update_settings", { code: "invalid_input", retryable: false, issues: [] });
    await mountStore();
    await run(() => store.updateSettings({ channel: "beta" }));
    expect(store.settings).toEqual(SETTINGS);
    expect(toasts()).toEqual([["danger", text("error.invalid_input")]]);
    expect(store.version).toBe(0);
  });

  it("updateDev reads session, status and tasks after the patch, in order, and stops at the first failure", async () => {
    const offlineDev = { ...DEV, offline: true };
    bridge = standardBridge();
    await mountStore();
    bridge
      .answer("update_dev_state", offlineDev)
      .answer("get_session", { state: "expired", display_name: "Giulia" })
      .answer("get_catalog_status", status({ connection: "offline" }));
    const from = bridge.calls.length;
    await run(() => store.updateDev({ offline: true }));
    expect(bridge.commandsSince(from)).toEqual(["update_dev_state", "get_session", "get_catalog_status", "list_downloads"]);
    expect(store).toMatchObject({ dev: offlineDev, session: { state: "expired" }, catalog: { connection: "offline" } });
    // The connection changed (one reload), then the operation's own reload.
    expect(store.version).toBe(2);
    expect(toasts()).toEqual([]);

    bridge.fail("get_session", OFFLINE_ERROR);
    const again = bridge.calls.length;
    await run(() => store.updateDev({ latency_ms: 500 }));
    expect(bridge.commandsSince(again).filter((command) => command !== "get_catalog_status")).toEqual([
      "update_dev_state",
      "get_session",
    ]);
    expect(toasts()).toEqual([["danger", text("error.offline")]]);
    expect(store.version).toBe(2);
  });

  it.each<[string, unknown, [string, string][]]>([
    [
      "a simulated opening",
      { url: "https://dunverra.help/a", opened: false, simulated: true },
      [["info", text("launcher.toast.link", { url: "https://dunverra.help/a" })]],
    ],
    ["a real opening", { url: "https://dunverra.help/a", opened: true, simulated: false }, []],
    ["a refused address", { code: "not_allowed", retryable: false, issues: [] }, [["danger", text("error.not_allowed")]]],
  ])("openLink with %s", async (label, outcome, shown) => {
    bridge = standardBridge();
    if (label === "a refused address") bridge.fail("open_external_link", outcome);
    else bridge.answer("open_external_link", outcome);
    await mountStore();
    act(() => store.openLink("https://dunverra.help/a"));
    await settle();
    expect(toasts()).toEqual(shown);
  });

  it("refreshCatalog applies the answered status, and shows a failure", async () => {
    bridge = standardBridge().answer("refresh_catalog", status({ dropped_items: 2 }));
    await mountStore();
    await run(() => store.refreshCatalog());
    expect(store.catalog?.dropped_items).toBe(2);
    bridge.fail("refresh_catalog", { code: "server_unavailable", retryable: true, issues: [] });
    await run(() => store.refreshCatalog());
    expect(toasts()).toEqual([["danger", text("error.server_unavailable")]]);
  });

  it("reportError shows any rejection as the text of its code", async () => {
    bridge = standardBridge();
    await mountStore();
    act(() => {
      store.reportError({ code: "offline", issues: [] });
      store.reportError("plain text");
      store.reportError({ code: "brand_new", retryable: false, issues: [] });
    });
    expect(toasts()).toEqual([
      ["danger", text("error.offline")],
      ["danger", text("error.internal")],
      // A code without a text shows its key.
      ["danger", "error.brand_new"],
    ]);
  });
});
