import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Session } from "../bridge/records";
import { APPEARANCE_STORAGE_KEY } from "../design";
import { uninstallBridge, type FakeBridge } from "../test-support/bridge";
import {
  DEV,
  SETTINGS,
  STATUS,
  byText,
  mountWithStore,
  press,
  settle,
  standardBridge,
  text,
  toasts,
} from "../test-support/launcherHarness";
import { DemoScreen } from "./DemoToolsScreen";
import { accountFactKey, SettingsScreen } from "./SettingsScreen";

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  bridge = standardBridge();
});
afterEach(() => {
  document.body.innerHTML = "";
  document.documentElement.removeAttribute("data-palette");
  document.documentElement.removeAttribute("data-motion");
  uninstallBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** The inputs of a radio group, by their label text, with their checked state. */
function radios(legend: string): Record<string, boolean> {
  const group = byText(document, "legend", legend).closest("fieldset")!;
  return Object.fromEntries(
    [...group.querySelectorAll<HTMLInputElement>("input[type=radio]")].map((input) => [
      group.querySelector(`label[for="${input.id}"]`)!.textContent,
      input.checked,
    ]),
  );
}

function radio(label: string): HTMLInputElement {
  return document.getElementById((byText(document, "label", label) as HTMLLabelElement).htmlFor) as HTMLInputElement;
}

function select(label: string): HTMLSelectElement {
  return document.getElementById((byText(document, "label", label) as HTMLLabelElement).htmlFor) as HTMLSelectElement;
}

async function choose(element: HTMLSelectElement, value: string) {
  act(() => {
    element.value = value;
    element.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settle();
}

const sent = (command: string) => bridge.calls.filter((call) => call.command === command).map((call) => call.payload?.args);
const dialog = () => document.querySelector("dialog")!;

describe("SettingsScreen", () => {
  it("asks before switching to beta: cancelling sends nothing, confirming sends beta once", async () => {
    bridge.on("update_settings", (patch) => ({ ...SETTINGS, ...(patch as object) }));
    await mountWithStore(<SettingsScreen />);
    await press(radio("Beta"));
    expect(dialog().hasAttribute("open")).toBe(true);
    expect(sent("update_settings")).toEqual([]);
    await press(byText(dialog(), "button", "Annulla"));
    expect(dialog().hasAttribute("open")).toBe(false);
    expect(radios("Canale")).toEqual({ Stable: true, Beta: false });

    await press(radio("Beta"));
    act(() => dialog().querySelector("form")!.requestSubmit());
    await settle();
    expect(sent("update_settings")).toEqual([{ channel: "beta" }]);
    expect(radios("Canale")).toEqual({ Stable: false, Beta: true });
    expect(toasts()).toEqual([["success", text("launcher.settings.saved")]]);

    await press(radio("Stable"));
    expect(sent("update_settings")).toEqual([{ channel: "beta" }, { channel: "stable" }]);
    expect(dialog().hasAttribute("open")).toBe(false);
  });

  it("keeps showing the accepted value when the backend refuses a change, and says why", async () => {
    bridge.fail("update_settings", { code: "invalid_input", retryable: false, issues: [] });
    await mountWithStore(<SettingsScreen />);
    await press(radio("Riduci le animazioni"));
    expect(sent("update_settings")).toEqual([{ reduce_motion: "on" }]);
    expect(radios("Animazioni")).toEqual({
      "Come il sistema": true,
      "Riduci le animazioni": false,
      "Animazioni complete": false,
    });
    await choose(select("Limite di banda"), "40000");
    expect(select("Limite di banda").value).toBe("0");
    expect(toasts()).toEqual([
      ["danger", text("error.invalid_input")],
      ["danger", text("error.invalid_input")],
    ]);
    expect(document.documentElement.getAttribute("data-motion")).toBe("system");
  });

  it("sends the bandwidth as a number and shows an unknown stored limit as no limit", async () => {
    bridge.answer("get_settings", { ...SETTINGS, bandwidth_limit_kbps: 12345 });
    bridge.on("update_settings", (patch) => ({ ...SETTINGS, ...(patch as object) }));
    await mountWithStore(<SettingsScreen />);
    expect(select("Limite di banda").value).toBe("0");
    await choose(select("Limite di banda"), "40000");
    expect(sent("update_settings")).toEqual([{ bandwidth_limit_kbps: 40000 }]);
    expect(select("Limite di banda").value).toBe("40000");
  });

  it("applies and stores an appearance at once without a command, marking the default option", async () => {
    await mountWithStore(<SettingsScreen />);
    const hint = (id: string) => document.getElementById(id)!.closest("label")!.querySelector(".dnv-appearance__hint")!;
    expect(hint("dnv-appearance-ossidiana-dark").textContent).toBe(
      `${text("launcher.settings.style_ossidiana_hint")} ${text("launcher.settings.default")}`,
    );
    expect(hint("dnv-appearance-ossidiana-light").textContent).toBe(text("launcher.settings.style_ossidiana_hint"));
    const before = bridge.calls.length;
    await press(document.getElementById("dnv-appearance-officina-light"));
    expect(document.documentElement.getAttribute("data-palette")).toBe("officina-light");
    expect(JSON.parse(localStorage.getItem(APPEARANCE_STORAGE_KEY)!)).toEqual({ style: "officina", scheme: "light" });
    expect(bridge.commandsSince(before).filter((name) => name !== "get_catalog_status")).toEqual([]);
    expect((document.getElementById("dnv-appearance-officina-light") as HTMLInputElement).checked).toBe(true);
  });

  it("shows a checking catalog service in the neutral tone and a missing environment as not available", async () => {
    bridge.answer("get_catalog_status", { ...STATUS, connection: "checking", environment: null, fetched_at: null });
    await mountWithStore(<SettingsScreen />);
    const status = document.querySelector(".dnv-kv .dnv-status")!;
    expect(status.className).toBe("dnv-status dnv-status--neutral");
    expect(status.textContent).toBe(text("launcher.settings.connection_checking"));
    const value = (label: string) => byText(document, "dt", label).nextElementSibling!.textContent;
    expect(value(text("launcher.settings.environment"))).toBe(text("launcher.settings.not_available"));
    expect(value(text("launcher.settings.fetched_at"))).toBe(text("launcher.settings.not_available"));
    expect(value(text("launcher.settings.build"))).toBe(text("launcher.settings.build_release"));
  });

  it.each<[Session | null, string]>([
    [{ state: "unavailable" }, "launcher.settings.account_unavailable"],
    [{ state: "signed_in", display_name: "Giulia", simulated: false }, "launcher.settings.account_sites"],
    [{ state: "signed_in", display_name: "Giulia", simulated: true }, "launcher.settings.account_simulated"],
    [{ state: "signed_out", simulated: false }, "launcher.settings.account_simulated"],
    [{ state: "expired", display_name: "Giulia" }, "launcher.settings.account_simulated"],
  ])("names the account of %j", (session, key) => {
    expect(accountFactKey(session)).toBe(key);
  });
});

describe("DemoScreen", () => {
  const switchOf = (label: string) =>
    document.querySelector<HTMLButtonElement>(`[aria-labelledby="${byText(document, "span", label).id}"]`)!;

  it("sends one field per switch and rereads what the switches affect", async () => {
    bridge.on("update_dev_state", (patch) => ({ ...DEV, ...(patch as object) }));
    await mountWithStore(<DemoScreen />);
    const before = bridge.calls.length;
    await press(switchOf("Offline"));
    expect(sent("update_dev_state")).toEqual([{ offline: true }]);
    expect(bridge.commandsSince(before)).toEqual(["update_dev_state", "get_session", "get_catalog_status", "list_downloads"]);
    expect(switchOf("Offline").getAttribute("aria-checked")).toBe("true");
    await press(switchOf("Fai fallire la prossima verifica"));
    await choose(select("Ritardo delle risposte"), "1500");
    await choose(select("Computer simulato"), "windows_arm64");
    expect(sent("update_dev_state").slice(1)).toEqual([
      { fail_next_verification: true },
      { latency_ms: 1500 },
      { host: "windows_arm64" },
    ]);
  });

  it("allows the session-expired switch while signed out only when it is on", async () => {
    const view = await mountWithStore(<DemoScreen />);
    expect(switchOf("Sessione scaduta").disabled).toBe(true);
    bridge.answer("get_dev_state", { ...DEV, session_expired: true });
    bridge.answer("update_dev_state", { ...DEV, session_expired: true });
    await act(() => view.store().updateDev({ empty_account: false }));
    expect(switchOf("Sessione scaduta").disabled).toBe(false);
    bridge.answer("update_dev_state", DEV);
    bridge.answer("get_session", { state: "signed_in", display_name: "Giulia", simulated: true });
    await act(() => view.store().updateDev({ empty_account: false }));
    expect(switchOf("Sessione scaduta").disabled).toBe(false);
    expect(switchOf("Connesso").getAttribute("aria-checked")).toBe("true");
  });

  it("signs in and out from the account switch", async () => {
    bridge.answer("sign_in", { state: "signed_in", display_name: "Giulia", simulated: true });
    bridge.answer("sign_out", { state: "signed_out", simulated: true });
    await mountWithStore(<DemoScreen />);
    await press(switchOf("Connesso"));
    expect(switchOf("Connesso").getAttribute("aria-checked")).toBe("true");
    await press(switchOf("Connesso"));
    expect(switchOf("Connesso").getAttribute("aria-checked")).toBe("false");
    expect(bridge.count("sign_in")).toBe(1);
    expect(bridge.count("sign_out")).toBe(1);
    expect(window.location.hash).toBe("");
  });

  it.each([
    [1500, "1500"],
    [700, "0"],
  ])("shows a latency of %i ms as the option %s", async (latency, shown) => {
    bridge.answer("get_dev_state", { ...DEV, latency_ms: latency });
    await mountWithStore(<DemoScreen />);
    expect(select("Ritardo delle risposte").value).toBe(shown);
  });

  it("names the host's words on the detected preset only while it is selected", async () => {
    bridge.answer("get_dev_state", {
      ...DEV,
      host: { preset: "windows_x64", os: "windows", arch: "x64", os_version: "10.0.22631" },
    });
    const view = await mountWithStore(<DemoScreen />);
    const words = { os: text("product.os.windows"), arch: text("product.arch.x64"), version: "10.0.22631" };
    const optionText = () => select("Computer simulato").querySelector('option[value="detected"]')!.textContent;
    expect(optionText()).toBe(text("launcher.demo.host_detected_plain", words));
    expect(select("Computer simulato").value).toBe("windows_x64");
    bridge.answer("update_dev_state", DEV);
    await act(() => view.store().updateDev({ host: "detected" }));
    const mac = { os: text("product.os.macos"), arch: text("product.arch.arm64"), version: "14.5" };
    expect(optionText()).toBe(text("launcher.demo.host_detected", mac));
    expect(byText(document, "p", text("launcher.demo.host_effective", mac))).not.toBeNull();
  });

  it("leaves out the source panel without a catalog status", async () => {
    bridge.fail("get_catalog_status", { code: "internal", retryable: false, issues: [] });
    await mountWithStore(<DemoScreen />);
    expect(document.querySelector(".dnv-panel__title")!.textContent).toBe(text("launcher.demo.network"));
    expect(document.querySelector(".dnv-notice")!.textContent).toContain("Orologio dei dati demo");
  });
});
