import { afterEach, describe, expect, it } from "vitest";
import { FakeBridge, uninstallBridge } from "../test-support/bridge";
import { callCommand, COMMAND_NAMES, launcherCommands } from "./commands";
import { isIpcError, toIpcError } from "./errors";
import type { CatalogQuery } from "./records";

afterEach(uninstallBridge);

const query: CatalogQuery = {
  text: "eq",
  kinds: ["plugin"],
  os: [],
  formats: ["vst3"],
  categories: [],
  license: ["free"],
  sort: "title",
};

describe("launcherCommands", () => {
  // The shell reads input from "args" as the command's own record; commands
  // without input send the empty object.
  const cases: [string, (c: typeof launcherCommands) => Promise<unknown>, string, unknown][] = [
    ["getAppInfo", (c) => c.getAppInfo(), "get_app_info", {}],
    ["getSession", (c) => c.getSession(), "get_session", {}],
    ["signIn", (c) => c.signIn(), "sign_in", {}],
    ["signOut", (c) => c.signOut(), "sign_out", {}],
    ["getHome", (c) => c.getHome(), "get_home", {}],
    ["getCatalog", (c) => c.getCatalog(query), "get_catalog", { args: query }],
    ["getProduct", (c) => c.getProduct("a/b"), "get_product", { args: { product_id: "a/b" } }],
    ["getProductActions", (c) => c.getProductActions("p"), "get_product_actions", { args: { product_id: "p" } }],
    ["getLibrary", (c) => c.getLibrary(), "get_library", {}],
    ["listAnnouncements", (c) => c.listAnnouncements(), "list_announcements", {}],
    ["claimFreeProduct", (c) => c.claimFreeProduct("p"), "claim_free_product", { args: { product_id: "p" } }],
    ["startDownload", (c) => c.startDownload("p"), "start_download", { args: { product_id: "p" } }],
    ["pauseDownload", (c) => c.pauseDownload("t1"), "pause_download", { args: { task_id: "t1" } }],
    ["resumeDownload", (c) => c.resumeDownload("t1"), "resume_download", { args: { task_id: "t1" } }],
    ["cancelDownload", (c) => c.cancelDownload("t1"), "cancel_download", { args: { task_id: "t1" } }],
    ["retryDownload", (c) => c.retryDownload("t1"), "retry_download", { args: { task_id: "t1" } }],
    ["listDownloads", (c) => c.listDownloads(), "list_downloads", {}],
    ["uninstallProduct", (c) => c.uninstallProduct("p"), "uninstall_product", { args: { product_id: "p" } }],
    ["openProduct", (c) => c.openProduct("p"), "open_product", { args: { product_id: "p" } }],
    ["openExternalLink", (c) => c.openExternalLink("https://x"), "open_external_link", { args: { url: "https://x" } }],
    ["getSettings", (c) => c.getSettings(), "get_settings", {}],
    ["updateSettings", (c) => c.updateSettings({ channel: "beta" }), "update_settings", { args: { channel: "beta" } }],
    ["getDevState", (c) => c.getDevState(), "get_dev_state", {}],
    ["updateDevState", (c) => c.updateDevState({ host: "windows_x64" }), "update_dev_state", { args: { host: "windows_x64" } }],
    ["getCatalogStatus", (c) => c.getCatalogStatus(), "get_catalog_status", {}],
    ["refreshCatalog", (c) => c.refreshCatalog(), "refresh_catalog", {}],
  ];

  it("has one function per command, 26 in all", () => {
    expect(Object.keys(launcherCommands).sort()).toEqual(cases.map(([name]) => name).sort());
    expect(Object.keys(COMMAND_NAMES).sort()).toEqual(Object.keys(launcherCommands).sort());
  });

  it.each(cases)("%s calls %s with its payload and resolves with the answer", async (_name, call, command, payload) => {
    const bridge = new FakeBridge().on(command, (args) => ({ echoed: args ?? null })).install();
    await expect(call(launcherCommands)).resolves.toEqual({ echoed: (payload as { args?: unknown }).args ?? null });
    // Strict: a payload of {args: undefined} would not be the empty object on the wire.
    expect(bridge.calls).toStrictEqual([{ command, payload }]);
  });

  it("rejects with the shell's error value as it came", async () => {
    const error = { code: "conflict", retryable: false, issues: [] };
    new FakeBridge().fail("start_download", error).fail("sign_out", "invalid args `args`").install();
    await expect(launcherCommands.startDownload("p")).rejects.toBe(error);
    await expect(launcherCommands.signOut()).rejects.toBe("invalid args `args`");
  });

  it("turns a missing or throwing bridge into a rejection, never a throw", async () => {
    const missing = callCommand("get_home");
    await expect(missing).rejects.toBeInstanceOf(Error);
    window.__DUNVERRA_INVOKE__ = () => {
      throw new TypeError("bridge broke");
    };
    await expect(callCommand("get_home")).rejects.toBeInstanceOf(TypeError);
  });
});

describe("toIpcError", () => {
  const internal = { code: "internal", retryable: false, issues: [] };
  const issue = { code: "missing_field", pointer: "/args", offset: null };
  it.each([
    ["a whole IpcError", { code: "not_found", retryable: false, issues: [issue] }, { code: "not_found", retryable: false, issues: [issue] }],
    ["a retryable IpcError", { code: "offline", retryable: true, issues: [] }, { code: "offline", retryable: true, issues: [] }],
    [
      "a code this build does not know",
      { code: "rate_limited", retryable: true, issues: [] },
      { code: "rate_limited", retryable: true, issues: [] },
    ],
    ["the shell's plain text", "failed to deserialize args", internal],
    ["an object without issues", { code: "offline", retryable: true }, internal],
    ["a code that is not text", { code: 7, retryable: false, issues: [] }, internal],
    ["issues that are not an array", { code: "offline", retryable: false, issues: {} }, internal],
    ["null", null, internal],
    ["undefined", undefined, internal],
    ["an exception", new Error("boom"), internal],
    ["an array", ["offline"], internal],
  ])("%s", (_label, value, expected) => {
    expect(toIpcError(value)).toEqual(expected);
    expect(isIpcError(value)).toBe(expected !== internal);
  });

  it("returns an error of the right shape itself, also one without retryable", () => {
    for (const error of [{ code: "conflict", retryable: false, issues: [] }, { code: "offline", issues: [] }]) {
      expect(toIpcError(error)).toBe(error);
    }
  });
});
