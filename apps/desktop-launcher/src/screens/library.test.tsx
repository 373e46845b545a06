import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LibraryItem, LibraryState, Session } from "../bridge/records";
import { deferred, uninstallBridge, type FakeBridge } from "../test-support/bridge";
import {
  byText,
  card,
  libraryItem,
  mountWithStore,
  press,
  settle,
  standardBridge,
  text,
  toasts,
} from "../test-support/launcherHarness";
import { advance } from "../test-support/launcher";
import { homeFeed } from "../test-support/records";
import { testTranslator } from "../test-support/render";
import { STATUS_POLL_IDLE_MS } from "../store/LauncherProvider";
import { AccountScreen, initialsOf } from "./AccountScreen";
import { HomeScreen } from "./HomeScreen";
import { groupLibrary, libraryItemExtra, LibraryScreen } from "./LibraryScreen";

function item(id: string, state: LibraryState, changes: { title?: string; summary?: string } = {}): LibraryItem {
  const base = card(id, { title: changes.title ?? id, summary: changes.summary ?? "" });
  return libraryItem({ ...base, actions: { ...base.actions, state } });
}

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  window.location.hash = "";
});
afterEach(() => {
  document.body.innerHTML = "";
  uninstallBridge();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function type(input: HTMLInputElement, value: string) {
  act(() => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

const searchInput = () => document.querySelector<HTMLInputElement>(".dnv-search__input")!;
const chips = () => [...document.querySelectorAll(".dnv-chip")].map((chip) => chip.textContent);
const chip = (label: string) => byText(document, ".dnv-chip", label).querySelector("input")!;
const sections = () => [...document.querySelectorAll(".dnv-section__title")].map((title) => title.textContent);
const resetButton = () =>
  [...document.querySelectorAll("button")].find((button) => button.textContent === text("launcher.library.reset"));

describe("library grouping", () => {
  it("puts each state into its one group, in display order", () => {
    const items = [
      item("a", "owned"),
      item("b", "pending_verification"),
      item("c", "updatable"),
      item("d", "revoked"),
      item("e", "not_owned"),
      item("f", "installed"),
      item("g", "not_compatible"),
      item("h", "unavailable"),
      item("i", "ownership_unknown"),
    ];
    expect(groupLibrary(items).map((group) => [group.id, group.items.map((entry) => entry.card.product_id)])).toEqual([
      ["updates", ["c"]],
      ["attention", ["b", "d"]],
      ["installed", ["f"]],
      ["ready", ["a"]],
      ["not_compatible", ["g"]],
      ["other", ["e", "h", "i"]],
    ]);
  });

  it.each<[string | null, string | null, LibraryItem["license_source"], string]>([
    ["1.0.0", "1.0.0", null, "Installata: 1.0.0"],
    ["1.0.0", "1.1.0", "purchase", "Installata: 1.0.0 · Disponibile: 1.1.0 · Acquisto sul sito DUNVERRA"],
    [null, "2.0.0", "free_claim", "Disponibile: 2.0.0 · Ottenuto gratis"],
    [null, null, null, ""],
  ])("describes installed %s, available %s, source %s", (installed, available, source, expected) => {
    const base = card("x");
    const entry = libraryItem({ ...base, actions: { ...base.actions, installed_version: installed, available_version: available } }, source);
    expect(libraryItemExtra(entry, testTranslator.t)).toBe(expected);
  });
});

describe("LibraryScreen", () => {
  const ITEMS = [
    item("eco", "installed", { title: "Eco Nastro" }),
    item("aurora", "owned", { title: "Aurora EQ", summary: "Equalizzatore dinamico" }),
    item("bora", "owned", { title: "Bora Reverb" }),
  ];

  it("narrows by chip and search; a chip keeps its count when the search matches none of its items", async () => {
    bridge = standardBridge({ items: ITEMS });
    await mountWithStore(<LibraryScreen />);
    expect(chips()).toEqual(["Installati · 1", "Pronti da installare · 2"]);
    expect(sections()).toEqual(["Installati (1)", "Pronti da installare (2)"]);
    act(() => chip("Pronti da installare · 2").click());
    expect(sections()).toEqual(["Pronti da installare (2)"]);
    type(searchInput(), "DINAMICO");
    expect(sections()).toEqual(["Pronti da installare (1)"]);
    expect(document.querySelector(".dnv-product-card__link")!.textContent).toBe("Aurora EQ");
    type(searchInput(), "eco");
    expect(sections()).toEqual([]);
    expect(document.querySelector(".dnv-empty__title")!.textContent).toBe(text("launcher.library.no_match_title"));
    expect(chips()).toEqual(["Installati · 1", "Pronti da installare · 2"]);
    expect(byText(document, "p", "Nessun prodotto")).not.toBeNull();
  });

  it("offers the reset for a search of spaces, which still shows everything", async () => {
    bridge = standardBridge({ items: ITEMS });
    await mountWithStore(<LibraryScreen />);
    expect(resetButton()).toBeUndefined();
    type(searchInput(), "   ");
    expect(sections()).toEqual(["Installati (1)", "Pronti da installare (2)"]);
    expect(byText(document, "p", "3 prodotti")).not.toBeNull();
    await press(resetButton());
    expect(searchInput().value).toBe("");
    expect(resetButton()).toBeUndefined();
  });

  it("keeps a selected group whose last item left on a reread, until the reset", async () => {
    bridge = standardBridge({ items: ITEMS });
    const view = await mountWithStore(<LibraryScreen />);
    act(() => chip("Installati · 1").click());
    bridge.answer("get_library", { session: { state: "signed_out", simulated: false }, items: ITEMS.slice(1), source: null });
    act(() => view.store().invalidate());
    await settle();
    expect(chips()).toEqual(["Pronti da installare · 2"]);
    expect(document.querySelector(".dnv-empty__title")!.textContent).toBe(text("launcher.library.no_match_title"));
    await press(resetButton());
    expect(sections()).toEqual(["Pronti da installare (2)"]);
  });

  it("runs a card's action through the store", async () => {
    bridge = standardBridge({ items: [item("aurora", "owned", { title: "Aurora EQ" })] });
    bridge.answer("start_download", { task_id: "pkg-1", simulated: false });
    await mountWithStore(<LibraryScreen />);
    await press(document.querySelector(".dnv-product-card .dnv-button--primary"));
    expect(bridge.calls.find((call) => call.command === "start_download")?.payload).toEqual({ args: { product_id: "aurora" } });
  });

  it.each<[Session, string | null, string | null]>([
    [{ state: "signed_out", simulated: false }, "launcher.library.signed_out_title", "Accedi"],
    [{ state: "expired", display_name: "Giulia" }, "launcher.library.expired_title", "Accedi di nuovo"],
    [{ state: "unavailable" }, "launcher.library.unavailable_title", null],
    [{ state: "signed_in", display_name: "Giulia", simulated: false }, null, null],
  ])("for the session %j shows the notice %s", async (session, title, button) => {
    bridge = standardBridge({ session, items: ITEMS });
    await mountWithStore(<LibraryScreen />);
    const notice = document.querySelector(".dnv-notice");
    expect(notice?.querySelector(".dnv-notice__title")?.textContent ?? null).toBe(title === null ? null : text(title));
    expect(notice?.querySelector("button")?.textContent ?? null).toBe(button);
    if (button !== null) {
      await press(notice!.querySelector("button"));
      expect(window.location.hash).toBe("#/account");
    }
  });

  // The backend learns that a session restored at start has expired only when
  // it is refused the account's library, after the store has read the session.
  it("follows a session that expires after start, with the home, within one poll", async () => {
    const customer: Session = { state: "signed_in", display_name: "Giulia", simulated: false };
    bridge = standardBridge({ session: customer, items: ITEMS }).answer("get_home", homeFeed());
    await mountWithStore(
      <>
        <HomeScreen />
        <LibraryScreen />
      </>,
    );
    const notice = () => document.querySelector(".dnv-notice__title")?.textContent ?? null;
    const yourProducts = () => document.querySelector(".dnv-section .dnv-empty__title")?.textContent ?? null;
    expect(notice()).toBeNull();
    expect(yourProducts()).toBeNull();

    const expired: Session = { state: "expired", display_name: "Giulia" };
    bridge.answer("get_session", expired).answer("get_library", { session: expired, items: [], source: null });
    await advance(STATUS_POLL_IDLE_MS);
    expect(notice()).toBe(text("launcher.library.expired_title"));
    expect(yourProducts()).toBe(text("launcher.home.your_products_expired"));
  });

  it("offers the catalog when the library is empty", async () => {
    bridge = standardBridge();
    await mountWithStore(<LibraryScreen />);
    expect(document.querySelector(".dnv-empty__title")!.textContent).toBe(text("launcher.library.empty_title"));
    await press(byText(document, "button", text("launcher.library.to_catalog")));
    expect(window.location.hash).toBe("#/catalog");
  });
});

describe("AccountScreen", () => {
  it.each([
    ["Giulia Rossi Bianchi", "GR"],
    ["  giulia   rossi ", "GR"],
    ["Élodie", "É"],
    ["", ""],
  ])("initials of %j are %j", (name, initials) => {
    expect(initialsOf(name)).toBe(initials);
  });

  const profileText = () => document.querySelector(".dnv-profile")!.textContent!;
  const licences = () => [...document.querySelectorAll(".dnv-kv dt")].map((dt) => dt.textContent);

  it("shows the demo account's simulated badge, texts and licences", async () => {
    const session: Session = { state: "signed_in", display_name: "Giulia Rossi", simulated: true };
    bridge = standardBridge({ session, items: [libraryItem(card("aurora", { title: "Aurora EQ" }), "bundle"), item("eco", "owned")] });
    await mountWithStore(<AccountScreen />);
    expect(document.querySelector(".dnv-profile__avatar")!.textContent).toBe("GR");
    expect(profileText()).toContain(text("launcher.account.simulated_badge"));
    expect(profileText()).toContain(text("launcher.account.signed_in_simulated"));
    expect(document.querySelector(".dnv-panel__description")!.textContent).toBe(text("launcher.account.licences_simulated"));
    expect(licences()).toEqual(["Aurora EQ"]);
    expect(document.querySelector(".dnv-kv dd")!.textContent).toBe(
      `${text("product.state.owned")}${text("launcher.library.source_bundle")}`,
    );
  });

  it("shows a customer account without the simulated marks, and the empty licences text", async () => {
    const session: Session = { state: "signed_in", display_name: "Giulia", simulated: false };
    bridge = standardBridge({ session, items: [item("eco", "owned")] });
    await mountWithStore(<AccountScreen />);
    expect(profileText()).not.toContain(text("launcher.account.simulated_badge"));
    expect(profileText()).toContain(text("launcher.account.signed_in_body"));
    expect(document.querySelector(".dnv-panel__description")!.textContent).toBe(text("launcher.account.licences_body"));
    expect(document.querySelector(".dnv-panel p.dnv-muted")!.textContent).toBe(text("launcher.account.licences_empty"));
  });

  it("waits for the browser while signing in, then moves to the library", async () => {
    bridge = standardBridge();
    const answer = deferred<Session>();
    bridge.on("sign_in", () => answer.promise);
    await mountWithStore(<AccountScreen />);
    const button = () => byText(document, "button", text("launcher.account.sign_in")) as HTMLButtonElement;
    await press(button());
    expect(document.querySelector('.dnv-profile p[role="status"]')!.textContent).toBe(text("launcher.account.sign_in_waiting"));
    expect(button().getAttribute("aria-busy")).toBe("true");
    bridge.answer("get_session", { state: "signed_in", display_name: "Giulia", simulated: false });
    answer.resolve({ state: "signed_in", display_name: "Giulia", simulated: false });
    await settle();
    await settle();
    expect(window.location.hash).toBe("#/library");
    expect(document.querySelector(".dnv-profile__title")!.textContent).toBe("Giulia");
  });

  it("after a failed sign-in clears the wait, stays and says why", async () => {
    bridge = standardBridge();
    bridge.fail("sign_in", { code: "server_unavailable", retryable: true, issues: [] });
    await mountWithStore(<AccountScreen />);
    await press(byText(document, "button", text("launcher.account.sign_in")));
    await settle();
    expect(document.querySelector('[role="status"]')).toBeNull();
    expect(byText(document, "button", text("launcher.account.sign_in")).getAttribute("aria-busy")).toBeNull();
    expect(window.location.hash).toBe("");
    expect(toasts()).toEqual([["danger", text("error.server_unavailable")]]);
  });

  it("explains the simulated sign-in instead of the wait on demo data", async () => {
    bridge = standardBridge({ session: { state: "signed_out", simulated: true } });
    bridge.on("sign_in", () => new Promise(() => {}));
    await mountWithStore(<AccountScreen />);
    await press(byText(document, "button", text("launcher.account.sign_in")));
    expect(profileText()).toContain(text("launcher.account.sign_in_simulated"));
    expect(profileText()).not.toContain(text("launcher.account.sign_in_waiting"));
    expect(document.querySelector(".dnv-profile__status")!.textContent).toBe(text("launcher.account.simulated_badge"));
  });

  it("offers an expired session both signing in again and signing out", async () => {
    bridge = standardBridge({ session: { state: "expired", display_name: "giulia rossi" } });
    bridge.answer("sign_out", { state: "signed_out", simulated: false });
    await mountWithStore(<AccountScreen />);
    expect(document.querySelector(".dnv-profile__avatar")!.textContent).toBe("GR");
    expect([...document.querySelectorAll(".dnv-profile__actions button")].map((b) => b.textContent)).toEqual([
      "Accedi di nuovo",
      "Esci",
    ]);
    bridge.answer("get_session", { state: "signed_out", simulated: false });
    await press(byText(document, "button", "Esci"));
    await settle();
    expect(document.querySelector(".dnv-profile__title")!.textContent).toBe(text("launcher.account.sign_in_title"));
  });

  it("describes the unavailable account without actions", async () => {
    bridge = standardBridge({ session: { state: "unavailable" } });
    await mountWithStore(<AccountScreen />);
    expect(document.querySelector(".dnv-profile__avatar--empty")).not.toBeNull();
    expect(document.querySelector(".dnv-profile__actions")).toBeNull();
    expect(licences()).toEqual([text("launcher.account.fact_sign_in"), text("launcher.account.fact_password")]);
  });
});
