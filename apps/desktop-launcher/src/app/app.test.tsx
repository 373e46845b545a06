import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AppInfo, CatalogStatus, DownloadTask } from "../bridge/records";
import { ToastProvider } from "../components";
import { APPEARANCE_STORAGE_KEY } from "../design";
import { bannerBody } from "../frame/status";
import { CATALOG_SEARCH_EVENT, catalogMemory } from "../screens/catalogFilters";
import { deferred, uninstallBridge, type FakeBridge } from "../test-support/bridge";
import { APP_INFO, STATUS, press, settle, standardBridge, task, text } from "../test-support/launcherHarness";
import { announcement, homeFeed } from "../test-support/records";
import { render, testTranslator } from "../test-support/render";
import { DOWNLOAD_POLL_MS } from "../store/LauncherProvider";
import { forgetStartData, requestStartData } from "../store/earlyStart";
import { App, APP_READY_MARK } from "./App";
import { FIRST_FRAME_WAIT_MS, startLauncher } from "./start";

let bridge: FakeBridge;
let unmount: (() => void) | null = null;

beforeEach(() => {
  vi.useFakeTimers();
  window.location.hash = "";
  bridge = standardBridge();
  // The home screen's feed stays on its skeleton: these tests are about the frame.
  bridge.on("get_home", () => new Promise(() => {}));
});
afterEach(() => {
  unmount?.();
  unmount = null;
  document.body.innerHTML = "";
  document.documentElement.removeAttribute("data-palette");
  localStorage.clear();
  forgetStartData();
  document.documentElement.removeAttribute("data-window");
  uninstallBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function mountApp() {
  const view = render(
    <ToastProvider>
      <App />
    </ToastProvider>,
  );
  unmount = view.unmount;
  await settle();
  return view;
}

async function go(hash: string) {
  act(() => {
    window.location.hash = hash;
    window.dispatchEvent(new HashChangeEvent("hashchange"));
  });
  await settle();
}

const navIds = (selector: string) =>
  [...document.querySelectorAll(`${selector} .dnv-nav__item`)].map((a) => a.getAttribute("href"));
const activeHref = () => document.querySelector('.dnv-nav__item[aria-current="page"]')?.getAttribute("href");
const pageTitle = () => document.querySelector(".dnv-page h1")?.textContent ?? null;
const badge = () => document.querySelector(".dnv-nav__badge")?.textContent ?? null;

describe("start-up", () => {
  it("applies the stored appearance before anything is rendered", () => {
    localStorage.setItem(APPEARANCE_STORAGE_KEY, JSON.stringify({ style: "proiezione", scheme: "light" }));
    const page = document.implementation.createHTMLDocument("launcher");
    const rootElement = page.createElement("div");
    rootElement.id = "root";
    page.body.append(rootElement);
    // Outside act, React renders later, as in the page: what holds right after the call held before the first render.
    const flags = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
    flags.IS_REACT_ACT_ENVIRONMENT = false;
    try {
      const root = startLauncher(page);
      expect(page.documentElement.getAttribute("data-palette")).toBe("proiezione-light");
      expect(rootElement.childElementCount).toBe(0);
      root.unmount();
    } finally {
      flags.IS_REACT_ACT_ENVIRONMENT = true;
    }
  });

  describe("the start-up commands", () => {
    const START = ["get_app_info", "get_session", "get_settings", "get_dev_state", "list_downloads"];
    const FEED = homeFeed({ hero: [announcement("benvenuto")] });

    // Starts the page as the bundle does, recording whether a placeholder was ever drawn.
    function start() {
      const rootElement = document.createElement("div");
      rootElement.id = "root";
      document.body.append(rootElement);
      const drawn = { placeholder: false };
      const observer = new MutationObserver(() => {
        if (rootElement.querySelector(".dnv-skeleton") !== null) drawn.placeholder = true;
      });
      observer.observe(rootElement, { childList: true, subtree: true });
      const root = startLauncher();
      unmount = () => {
        observer.disconnect();
        act(() => root.unmount());
      };
      return { rootElement, drawn };
    }

    it("are sent before anything renders, and the first frame shows their answers", async () => {
      bridge.answer("get_home", FEED);
      const { rootElement, drawn } = start();
      expect(bridge.commandsSince(0)).toEqual([...START, "get_catalog_status", "get_home"]);
      expect(rootElement.childElementCount).toBe(0);
      await settle();
      expect(rootElement.querySelector(".dnv-hero h2")?.textContent).toBe("Annuncio benvenuto");
      expect(document.querySelector(".dnv-nav__footer")?.textContent).toContain(APP_INFO.version);
      expect(drawn.placeholder).toBe(false);
      // Nobody asked again for what the start asked.
      for (const command of [...START, "get_home"]) expect(bridge.count(command)).toBe(1);
    });

    it("sent already by the bundle's first module are not sent again", async () => {
      bridge.answer("get_home", FEED);
      requestStartData("#/");
      const { rootElement } = start();
      await settle();
      expect(rootElement.querySelector(".dnv-hero h2")?.textContent).toBe("Annuncio benvenuto");
      for (const command of [...START, "get_home"]) expect(bridge.count(command)).toBe(1);
    });

    it("are waited for a while at most: later answers replace the placeholders without being asked again", async () => {
      const home = deferred();
      bridge.on("get_home", () => home.promise);
      const { rootElement, drawn } = start();
      await act(() => vi.advanceTimersByTimeAsync(FIRST_FRAME_WAIT_MS - 1));
      expect(rootElement.childElementCount).toBe(0);
      await act(() => vi.advanceTimersByTimeAsync(1));
      expect(drawn.placeholder).toBe(true);
      expect(document.querySelector(".dnv-nav__footer")?.textContent).toContain(APP_INFO.version);
      home.resolve(FEED);
      await settle();
      expect(rootElement.querySelector(".dnv-hero h2")?.textContent).toBe("Annuncio benvenuto");
      expect(rootElement.querySelector(".dnv-skeleton")).toBeNull();
      expect(bridge.count("get_home")).toBe(1);
    });

    it("that fail are reported once and not asked again; the home screen asks for its feed itself off home", async () => {
      window.location.hash = "#/settings";
      bridge.fail("get_settings", { code: "internal", retryable: false, issues: [] });
      start();
      expect(bridge.commandsSince(0)).toEqual([...START, "get_catalog_status"]);
      await settle();
      expect([...document.querySelectorAll(".dnv-toast__message")].map((toast) => toast.textContent)).toEqual([
        text("error.internal"),
      ]);
      expect(bridge.count("get_settings")).toBe(1);
      await go("#/");
      expect(bridge.count("get_home")).toBeGreaterThan(0);
    });
  });

  it("stops when the page has no root element", () => {
    const page = document.implementation.createHTMLDocument("launcher");
    expect(() => startLauncher(page)).toThrow("#root element missing from index.html");
  });

  it("marks the application ready once, after its first render", async () => {
    const mark = vi.spyOn(performance, "mark");
    await mountApp();
    await go("#/settings");
    expect(mark.mock.calls.filter(([name]) => name === APP_READY_MARK)).toHaveLength(1);
  });
});

describe("navigation", () => {
  it("shows home for the demo route of a release build, keeping the hash and offering no demo item", async () => {
    window.location.hash = "#/demo";
    await mountApp();
    expect(window.location.hash).toBe("#/demo");
    expect(activeHref()).toBe("#/");
    expect(navIds(".dnv-nav__bottom")).toEqual(["#/account"]);
    expect(pageTitle()).not.toBe(text("launcher.demo.title"));
    expect(bridge.count("get_home")).toBeGreaterThan(0);
  });

  it("offers and shows the demo tools in a development build", async () => {
    bridge.answer("get_app_info", { ...APP_INFO, build_channel: "dev" } satisfies AppInfo);
    window.location.hash = "#/demo";
    await mountApp();
    expect(navIds(".dnv-nav__bottom")).toEqual(["#/account", "#/demo"]);
    expect(activeHref()).toBe("#/demo");
    expect(pageTitle()).toBe(text("launcher.demo.title"));
  });

  it.each([
    ["#/product/aurora-eq", "#/catalog"],
    ["#/library", "#/library"],
    ["#/downloads", "#/downloads"],
    ["#/settings", "#/settings"],
    ["#/account", "#/account"],
    ["#/nowhere", "#/"],
  ])("%s marks the item %s", async (hash, active) => {
    bridge.on("get_product", () => new Promise(() => {}));
    window.location.hash = hash;
    await mountApp();
    expect(activeHref()).toBe(active);
  });

  it("lists the five main items in order", async () => {
    await mountApp();
    expect(navIds(".dnv-nav > .dnv-nav__list")).toEqual(["#/", "#/catalog", "#/library", "#/downloads", "#/settings"]);
  });

  it.each<[DownloadTask["state"][], string | null]>([
    [["failed", "paused", "queued", "completed", "cancelled"], "3"],
    [["completed", "cancelled"], null],
    [["downloading", "verifying", "installing"], "3"],
    [[], null],
  ])("tasks %j give the downloads badge %s", async (states, expected) => {
    bridge.answer(
      "list_downloads",
      states.map((state, index) => task(`pkg-${index}`, state)),
    );
    bridge.on("list_downloads", () => states.map((state, index) => task(`pkg-${index}`, state)));
    await mountApp();
    expect(badge()).toBe(expected);
    if (expected !== null) expect(document.querySelector(".dnv-nav__badge")!.closest("a")!.getAttribute("href")).toBe("#/downloads");
  });

  it("moves to the top and the focus to the main region between product pages, leaving a failure behind", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge.on("get_product", (args) => ((args as { product_id: string }).product_id === "broken" ? {} : new Promise(() => {})));
    window.location.hash = "#/product/broken";
    await mountApp();
    const main = document.getElementById("dnv-main")!;
    expect(document.querySelector(".dnv-empty--error")).not.toBeNull();
    expect(document.activeElement).not.toBe(main);
    main.scrollTop = 120;
    await go("#/product/aurora-eq");
    expect(document.querySelector(".dnv-empty--error")).toBeNull();
    expect(main.scrollTop).toBe(0);
    expect(document.activeElement).toBe(main);
    expect(activeHref()).toBe("#/catalog");
    expect(document.querySelector(".dnv-nav")).not.toBeNull();
  });
});

describe("toolbar", () => {
  const input = () => document.querySelector<HTMLInputElement>(".dnv-quick-search input")!;

  it.each([
    ["Ctrl", { ctrlKey: true, key: "k" }],
    ["Command", { metaKey: true, key: "K" }],
  ])("%s+K focuses the quick search, also from another input", async (_, keys) => {
    await mountApp();
    const other = document.createElement("input");
    document.body.append(other);
    other.focus();
    const event = new KeyboardEvent("keydown", { ...keys, bubbles: true, cancelable: true });
    act(() => void other.dispatchEvent(event));
    expect(document.activeElement).toBe(input());
    expect(event.defaultPrevented).toBe(true);
  });

  it("leaves other keys alone", async () => {
    await mountApp();
    for (const keys of [{ key: "k" }, { ctrlKey: true, key: "j" }, { altKey: true, key: "k" }]) {
      const event = new KeyboardEvent("keydown", { ...keys, bubbles: true, cancelable: true });
      act(() => void window.dispatchEvent(event));
      expect(event.defaultPrevented).toBe(false);
    }
    expect(document.activeElement).not.toBe(input());
  });

  it("opens the catalog searching the bare words, keeping what was typed", async () => {
    await mountApp();
    const published: string[] = [];
    const listener = (event: Event) => published.push((event as CustomEvent<string>).detail);
    window.addEventListener(CATALOG_SEARCH_EVENT, listener);
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input(), "  eco  ");
      input().dispatchEvent(new Event("input", { bubbles: true }));
    });
    act(() => input().form!.requestSubmit());
    window.removeEventListener(CATALOG_SEARCH_EVENT, listener);
    expect(published).toEqual(["eco"]);
    expect(catalogMemory.filters.text).toBe("eco");
    expect(window.location.hash).toBe("#/catalog");
    expect(input().value).toBe("  eco  ");
  });

  // A field drawn again has its attributes written again, which the window then styles and paints again.
  it("is left untouched by the polls of a running download", async () => {
    bridge.answer("list_downloads", [task("t1", "downloading")]);
    await mountApp();
    const writes: string[] = [];
    const observer = new MutationObserver((records) => writes.push(...records.map((record) => record.type)));
    observer.observe(input().closest(".dnv-toolbar")!, { subtree: true, attributes: true, childList: true, characterData: true });
    bridge.answer("list_downloads", [task("t1", "downloading", { bytes_done: 1000 })]);
    await act(() => vi.advanceTimersByTimeAsync(DOWNLOAD_POLL_MS * 3));
    observer.disconnect();
    expect(bridge.count("list_downloads")).toBeGreaterThan(3);
    expect(writes).toEqual([]);
  });

  it.each([
    ["local", "Locale"],
    ["staging", "Staging"],
    ["production", null],
    [null, null],
  ] as const)("tags the environment %s as %s", async (environment, tag) => {
    bridge.answer("get_catalog_status", { ...STATUS, environment });
    await mountApp();
    expect(document.querySelector(".dnv-env-tag")?.textContent ?? null).toBe(tag);
  });
});

describe("catalog status banner", () => {
  const status = (changes: Partial<CatalogStatus>): CatalogStatus => ({ ...STATUS, ...changes });

  it.each<[Partial<CatalogStatus>, string | null, string]>([
    [{ connection: "offline", origin: null }, "2026-10-20T08:00:00Z", "launcher.catalog_status.no_data"],
    [{ connection: "server_error", origin: null }, null, "launcher.catalog_status.no_data"],
    [{ connection: "server_error", fetched_at: null }, null, "launcher.server.body_undated"],
    [{ connection: "offline" }, null, "launcher.offline.body_undated"],
  ])("%j, offline since %s, reads %s", (changes, since, key) => {
    expect(bannerBody(status(changes), since, testTranslator)).toBe(text(key));
  });

  it("dates an offline catalog by the store's offline date and a failing service by its last fetch", () => {
    const date = (iso: string) => testTranslator.dateTime(iso);
    expect(bannerBody(status({ connection: "offline" }), "2026-10-20T08:00:00Z", testTranslator)).toBe(
      text("launcher.offline.body", { date: date("2026-10-20T08:00:00Z") }),
    );
    expect(bannerBody(status({ connection: "server_error" }), "2026-10-20T08:00:00Z", testTranslator)).toBe(
      text("launcher.server.body", { date: date(STATUS.fetched_at!) }),
    );
  });

  it.each([
    [{ connection: "checking", origin: null, fetched_at: null }],
    [{ connection: "online" }],
  ] as const)("shows nothing for %j", async (changes) => {
    bridge.answer("get_catalog_status", status(changes));
    await mountApp();
    expect(document.querySelector(".dnv-main__header .dnv-notice")).toBeNull();
  });

  it("offers a retry that is disabled and reads as checking while a refresh runs", async () => {
    bridge.answer("get_catalog_status", status({ connection: "offline", fetched_at: "2026-10-20T08:00:00Z" }));
    const refreshed = deferred<CatalogStatus>();
    bridge.on("refresh_catalog", () => refreshed.promise);
    await mountApp();
    const notice = () => document.querySelector(".dnv-main__header .dnv-notice")!;
    expect(notice().querySelector(".dnv-notice__title")!.textContent).toBe(text("launcher.offline.title"));
    expect(notice().textContent).toContain(
      text("launcher.offline.body", { date: testTranslator.dateTime("2026-10-20T08:00:00Z") }),
    );
    await press(notice().querySelector("button"));
    expect(bridge.count("refresh_catalog")).toBe(1);
    const refreshing = status({ connection: "offline", fetched_at: "2026-10-20T08:00:00Z", refreshing: true });
    bridge.answer("get_catalog_status", refreshing);
    refreshed.resolve(refreshing);
    await settle();
    const button = notice().querySelector("button")!;
    expect(button.disabled).toBe(true);
    expect(button.textContent).toBe(text("launcher.catalog_status.checking"));
  });
});

describe("footer", () => {
  it("is empty until the application's facts arrive", async () => {
    const info = deferred<AppInfo>();
    bridge.on("get_app_info", () => info.promise);
    bridge.answer("get_catalog_status", { ...STATUS, origin: null, connection: "checking" });
    await mountApp();
    expect(document.querySelector(".dnv-nav__footer")).toBeNull();
    info.resolve(APP_INFO);
    await settle();
    const footer = document.querySelector(".dnv-nav__footer")!;
    expect(footer.firstChild!.textContent).toBe("Versione 1.0.1 · build release");
    expect(footer.querySelector("[data-catalog-origin]")!.getAttribute("data-catalog-origin")).toBe("none");
    expect(footer.querySelector("[data-catalog-origin]")!.textContent).toBe(text("launcher.catalog_status.none"));
  });

  it.each<[Partial<CatalogStatus>, string]>([
    [{ origin: "live" }, text("launcher.catalog_status.live", { date: testTranslator.dateTime(STATUS.fetched_at!) })],
    [{ origin: "cache", fetched_at: null }, text("launcher.catalog_status.cache", { date: "—" })],
    [{ origin: "embedded" }, text("launcher.catalog_status.embedded")],
  ])("names the catalog's origin for %j", async (changes, expected) => {
    bridge.answer("get_catalog_status", { ...STATUS, ...changes });
    await mountApp();
    expect(document.querySelector("[data-catalog-origin]")!.textContent).toBe(expected);
  });
});
