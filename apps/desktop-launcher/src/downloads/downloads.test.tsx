import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CatalogConnection, DownloadTask } from "../bridge/records";
import { DownloadsScreen } from "../screens/DownloadsScreen";
import { uninstallBridge } from "../test-support/bridge";
import {
  byText,
  libraryItem,
  card,
  mountWithStore,
  press,
  settle,
  standardBridge,
  task,
  text,
  toasts,
} from "../test-support/launcherHarness";
import { render } from "../test-support/render";
import { DownloadPanel } from "./DownloadPanel";
import { downloadPhaseIndex, etaMessage, isMacPlatform, phaseStatus } from "./phases";

function setPlatform(platform: string, userAgent = "Mozilla/5.0 (X11; Linux x86_64)") {
  vi.spyOn(navigator, "platform", "get").mockReturnValue(platform);
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(userAgent);
}

afterEach(() => {
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("download phases", () => {
  const cases: [DownloadTask["state"], DownloadTask["error"], number, string[]][] = [
    ["queued", null, 0, ["current", "next", "next", "next"]],
    ["downloading", null, 0, ["current", "next", "next", "next"]],
    ["paused", null, 0, ["current", "next", "next", "next"]],
    ["verifying", null, 1, ["done", "current", "next", "next"]],
    ["installing", null, 2, ["done", "done", "current", "next"]],
    ["completed", null, 3, ["done", "done", "done", "done"]],
    ["failed", "network", 0, ["failed", "next", "next", "next"]],
    ["failed", "not_authorized", 0, ["failed", "next", "next", "next"]],
    ["failed", null, 0, ["failed", "next", "next", "next"]],
    ["failed", "verification_failed", 1, ["done", "failed", "next", "next"]],
    ["failed", "install_declined", 2, ["done", "done", "failed", "next"]],
    ["failed", "install_failed", 2, ["done", "done", "failed", "next"]],
  ];
  it.each(cases)("%s with error %s is at step %i", (state, error, index, statuses) => {
    expect(downloadPhaseIndex(state, error)).toBe(index);
    expect([0, 1, 2, 3].map((phase) => phaseStatus(phase, { state, error }))).toEqual(statuses);
  });
});

describe("remaining time", () => {
  it.each([
    [3725, "product.download.eta_hours", { hours: 1, minutes: 2 }, "1 h 2 min"],
    [3600, "product.download.eta_hours", { hours: 1, minutes: 0 }, "1 h 0 min"],
    [3599, "product.download.eta_minutes", { minutes: 59, seconds: 59 }, "59 min 59 s"],
    [125, "product.download.eta_minutes", { minutes: 2, seconds: 5 }, "2 min 5 s"],
    [60, "product.download.eta_minutes", { minutes: 1, seconds: 0 }, "1 min 0 s"],
    [59, "product.download.eta_seconds", { seconds: 59 }, "59 s"],
    [0, "product.download.eta_seconds", { seconds: 0 }, "0 s"],
  ])("%i seconds", (seconds, key, params, shown) => {
    expect(etaMessage(seconds)).toEqual({ key, params });
    expect(text(key, params)).toBe(shown);
  });
});

describe("isMacPlatform", () => {
  it.each([
    ["MacIntel", "Mozilla/5.0 (X11; Linux x86_64)", true],
    ["", "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15", true],
    ["Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64)", false],
    ["Linux x86_64", "Mozilla/5.0 (Macintoshes; Linux)", false],
    ["Win32", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)", false],
  ])("platform %j, agent %j: %s", (platform, agent, expected) => {
    setPlatform(platform, agent);
    expect(isMacPlatform()).toBe(expected);
  });
});

// The panel alone: what each task record shows.

function panel(value: DownloadTask, connection: CatalogConnection | null = "online") {
  const handlers = { onPause: vi.fn(), onResume: vi.fn(), onRetry: vi.fn(), onCancel: vi.fn() };
  const props = { href: "#/product/aurora-eq", icon: null, connection, ...handlers };
  const view = render(<DownloadPanel task={value} {...props} />);
  return {
    ...view,
    handlers,
    show: (next: DownloadTask, nextConnection: CatalogConnection | null = connection) =>
      view.rerender(<DownloadPanel task={next} {...props} connection={nextConnection} />),
  };
}

const shown = (selector: string) => document.querySelector(selector)?.textContent ?? null;
const buttons = () => [...document.querySelectorAll(".dnv-download__actions button")].map((b) => b.textContent);
const phases = () =>
  [...document.querySelectorAll(".dnv-download__phase")].map((li) => li.className.replace(/.*--/, ""));
const stat = (label: string) => {
  const term = [...document.querySelectorAll(".dnv-download__stats dt")].find((dt) => dt.textContent === text(label));
  return term?.nextElementSibling?.textContent ?? null;
};

describe("DownloadPanel", () => {
  beforeEach(() => setPlatform("Linux x86_64"));

  it.each([
    ["queued", ["Metti in pausa", "Annulla"]],
    ["downloading", ["Metti in pausa", "Annulla"]],
    ["paused", ["Riprendi", "Annulla"]],
    ["verifying", []],
    ["installing", []],
    ["completed", []],
    ["cancelled", []],
    ["failed", ["Riprova", "Annulla"]],
  ] as const)("a %s task offers %j", (state, labels) => {
    panel(task("pkg-1", state));
    expect(buttons()).toEqual(labels);
  });

  it("labels each button with its action and the product, and calls its handler", () => {
    const { handlers } = panel(task("pkg-1", "paused"));
    const resume = document.querySelector<HTMLButtonElement>('[aria-label="Riprendi: Aurora EQ"]')!;
    act(() => resume.click());
    const cancel = document.querySelector<HTMLButtonElement>('[aria-label="Annulla: Aurora EQ"]')!;
    act(() => cancel.click());
    expect(handlers.onResume).toHaveBeenCalledTimes(1);
    expect(handlers.onCancel).toHaveBeenCalledTimes(1);
    expect(handlers.onPause).not.toHaveBeenCalled();
  });

  it("shows 0 % for a task of unknown size", () => {
    panel(task("pkg-1", "downloading", { bytes_done: 500, bytes_total: 0 }));
    expect(shown(".dnv-download__percent")).toBe("0%");
    expect(document.querySelector('[role="progressbar"]')!.getAttribute("aria-valuenow")).toBe("0");
  });

  it("never moves the progress backwards for one task, and starts afresh for another", () => {
    const view = panel(task("pkg-1", "downloading", { bytes_done: 800 }));
    view.show(task("pkg-1", "failed", { bytes_done: 1000, error: "verification_failed" }));
    view.show(task("pkg-1", "downloading", { bytes_done: 100 }));
    expect(shown(".dnv-download__percent")).toBe("100%");
    view.show(task("pkg-2", "downloading", { bytes_done: 100 }));
    expect(shown(".dnv-download__percent")).toBe("10%");
  });

  it("shows the meter, a failed download step and the resume button after a network failure", () => {
    panel(task("pkg-1", "failed", { bytes_done: 400, error: "network" }));
    expect(phases()).toEqual(["failed", "next", "next", "next"]);
    expect(shown(".dnv-download__percent")).toBe("40%");
    expect(buttons()).toEqual(["Riprendi", "Annulla"]);
    expect(shown(".dnv-notice--danger")).toBe(text("product.download.error_network"));
  });

  it("after a failed verification shows the bytes and the failure, with the download step done", () => {
    panel(task("pkg-1", "failed", { bytes_done: 1000, error: "verification_failed" }));
    expect(phases()).toEqual(["done", "failed", "next", "next"]);
    expect(document.querySelector(".dnv-download__meter")).toBeNull();
    expect(shown(".dnv-download__body .dnv-download__note")).toBe("1 kB di 1 kB");
    expect(shown(".dnv-notice--danger")).toBe(text("product.download.error_verification_failed"));
    expect(buttons()).toEqual(["Scarica di nuovo", "Annulla"]);
    expect(document.querySelector('.dnv-download__phase--failed [class="dnv-visually-hidden"]')!.textContent).toBe(
      "non riuscita",
    );
  });

  it("marks all steps done when completed, and shows only a note when cancelled", () => {
    const view = panel(task("pkg-1", "completed", { kind: "update", bytes_done: 1000 }));
    expect(phases()).toEqual(["done", "done", "done", "done"]);
    expect(shown(".dnv-download__ready-title")).toBe("Aggiornato alla versione 2.1.0");
    view.show(task("pkg-1", "cancelled"));
    expect(document.querySelector(".dnv-download__phases")).toBeNull();
    expect(document.querySelector(".dnv-download__body")!.textContent).toBe(text("product.download.cancelled"));
    expect(buttons()).toEqual([]);
  });

  it("shows the remaining time only while downloading with an estimate", () => {
    const view = panel(task("pkg-1", "downloading", { bytes_done: 100, speed_bytes_per_second: 2_500_000, eta_seconds: 125 }));
    expect(stat("product.download.stat_eta")).toBe("2 min 5 s");
    expect(stat("product.download.stat_speed")).toBe("2,5 MB/s");
    expect(stat("product.download.stat_connection")).toBe("Ricezione dati");
    view.show(task("pkg-1", "paused", { bytes_done: 100, eta_seconds: 125 }));
    expect(stat("product.download.stat_eta")).toBe("Non stimabile");
    view.show(task("pkg-1", "downloading", { bytes_done: 100, eta_seconds: null }));
    expect(stat("product.download.stat_eta")).toBe("Non stimabile");
  });

  it("reads a stalled download as measuring with the catalog connection, and a paused one as stopped", () => {
    const view = panel(task("pkg-1", "downloading"), "offline");
    expect(stat("product.download.stat_speed")).toBe("Misura in corso");
    expect(stat("product.download.stat_connection")).toBe("Offline");
    expect(document.querySelector(".dnv-download__link-state--offline")).not.toBeNull();
    view.show(task("pkg-1", "paused", { bytes_done: 2048 }), null);
    expect(stat("product.download.stat_speed")).toBe("Ferma");
    expect(stat("product.download.stat_connection")).toBe("Misura in corso");
    expect(document.querySelector(".dnv-download__link-state--checking")).not.toBeNull();
    expect(shown(".dnv-download__body .dnv-download__note")).toBe(
      "La parte già scaricata resta sul disco: Riprendi continua da 2 kB.",
    );
  });

  it("uses the macOS wording on macOS only", () => {
    const failed = task("pkg-1", "failed", { error: "install_failed" });
    const view = panel(failed);
    expect(shown(".dnv-notice--danger")).toBe(text("product.download.error_install_failed"));
    setPlatform("MacIntel");
    view.show({ ...failed });
    expect(shown(".dnv-notice--danger")).toBe(text("product.download.error_install_failed_macos"));
    view.show(task("pkg-1", "installing"));
    expect(shown(".dnv-download__activity-title")).toBe(text("product.download.installing_title_macos"));
  });

  it("starts an installing task's facts with the verified text unless it is simulated", () => {
    const view = panel(task("pkg-1", "installing"));
    expect(shown(".dnv-download__facts")).toBe(
      `${text("product.download.verified")} · ${text("product.download.installing_note")}`,
    );
    expect(document.querySelector(".dnv-download__badges .dnv-badge")).toBeNull();
    view.show(task("pkg-1", "installing", { simulated: true }));
    expect(shown(".dnv-download__facts")).toBe(text("product.download.installing_note"));
    expect(shown(".dnv-download__badges .dnv-badge")).toBe("Simulato");
  });
});

// The screen under the store.

describe("DownloadsScreen", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    setPlatform("Linux x86_64");
  });
  afterEach(() => {
    uninstallBridge();
    vi.useRealTimers();
  });

  const titles = (section: number) =>
    [...document.querySelectorAll(".dnv-section")[section]!.querySelectorAll(".dnv-download__link")].map(
      (a) => a.textContent,
    );

  it("lists active tasks in order and finished ones latest first, with their counts", async () => {
    standardBridge({
      tasks: [
        task("pkg-1", "completed", { title: "A" }),
        task("pkg-2", "failed", { title: "B", error: "network" }),
        task("pkg-3", "cancelled", { title: "C" }),
        task("pkg-4", "downloading", { title: "D" }),
      ],
    });
    await mountWithStore(<DownloadsScreen />);
    expect([...document.querySelectorAll(".dnv-section__title")].map((h) => h.textContent)).toEqual([
      "In corso (2)",
      "Terminati (2)",
    ]);
    expect(titles(0)).toEqual(["B", "D"]);
    expect(titles(1)).toEqual(["C", "A"]);
    expect(document.querySelector(".dnv-notice--warning")).toBeNull();
  });

  it("shows the empty state without tasks and the simulated notice with a simulated one", async () => {
    const bridge = standardBridge();
    const view = await mountWithStore(<DownloadsScreen />);
    expect(shown(".dnv-empty__title")).toBe("Nessun download");
    bridge.answer("list_downloads", [task("pkg-1", "queued", { simulated: true })]);
    await act(() => view.store().refreshDownloads());
    expect(shown(".dnv-notice--warning")).toBe(text("launcher.downloads.simulated"));
    expect(document.querySelector(".dnv-section__title")!.textContent).toBe("In corso (1)");
  });

  it("takes the products' icons from the library", async () => {
    const icon = { reference: "media/aurora.png", alt: "Aurora", url: "dnvmedia://localhost/media/aurora.png" };
    standardBridge({ tasks: [task("pkg-1", "paused")], items: [libraryItem(card("aurora-eq", { icon }))] });
    await mountWithStore(<DownloadsScreen />);
    expect(document.querySelector(".dnv-download__head img")!.getAttribute("src")).toBe(icon.url);
  });

  it("celebrates only a download that completes while the screen is open", async () => {
    const before = task("pkg-1", "completed", { title: "Prima" });
    const bridge = standardBridge({ tasks: [before, task("pkg-2", "installing", { title: "Ora" })] });
    const view = await mountWithStore(<DownloadsScreen />);
    bridge.answer("list_downloads", [before, task("pkg-2", "completed", { title: "Ora" })]);
    await act(() => view.store().refreshDownloads());
    expect(titles(0)).toEqual(["Ora", "Prima"]);
    const celebrating = [...document.querySelectorAll(".dnv-download--celebrate .dnv-download__link")];
    expect(celebrating.map((a) => a.textContent)).toEqual(["Ora"]);
  });

  it("sends a button's command for its task, then rereads the list", async () => {
    const bridge = standardBridge({ tasks: [task("pkg-7", "paused")] });
    await mountWithStore(<DownloadsScreen />);
    bridge.answer("resume_download", task("pkg-7", "downloading"));
    bridge.answer("list_downloads", [task("pkg-7", "downloading", { bytes_done: 10 })]);
    const start = bridge.calls.length;
    await press(byText(document, "button", "Riprendi"));
    expect(bridge.commandsSince(start).slice(0, 2)).toEqual(["resume_download", "list_downloads"]);
    expect(bridge.calls[start]!.payload).toEqual({ args: { task_id: "pkg-7" } });
    expect(document.querySelector("[data-state]")!.getAttribute("data-state")).toBe("downloading");
    expect(toasts()).toEqual([]);
  });

  it("reports a refused command as a toast and does not reread", async () => {
    const bridge = standardBridge({ tasks: [task("pkg-7", "failed", { error: "network" })] });
    await mountWithStore(<DownloadsScreen />);
    bridge.fail("retry_download", { code: "offline", retryable: true, issues: [] });
    const start = bridge.calls.length;
    await press(byText(document, "button", "Riprendi"));
    await settle();
    expect(bridge.commandsSince(start).filter((name) => name !== "get_catalog_status")).toEqual(["retry_download"]);
    expect(toasts()).toEqual([["danger", text("error.offline")]]);
  });
});
