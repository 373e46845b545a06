import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CatalogQuery, ProductCard } from "../bridge/records";
import { INITIAL_CATALOG_FILTERS } from "../store/LauncherProvider";
import { deferred, uninstallBridge, type FakeBridge } from "../test-support/bridge";
import { advance, launcherBridge, renderInLauncher, settle } from "../test-support/launcher";
import { catalogPage, productCard } from "../test-support/records";
import { click, testTranslator, type Rendered } from "../test-support/render";
import { CatalogScreen } from "./CatalogScreen";
import { catalogMemory, isNarrowed, publishCatalogSearch, SEARCH_DEBOUNCE_MS, splitFeatured } from "./catalogFilters";

const text = (key: string, params?: Record<string, unknown>) => testTranslator.t(key, params);

const NEW_CARD = productCard({ product_id: "nuovo", title: "Nuovo Riverbero", badges: ["new"] });
const OLD_CARD = productCard({ product_id: "vecchio", title: "Vecchio Delay" });

let bridge: FakeBridge;
let view: Rendered | undefined;

beforeEach(() => {
  vi.useFakeTimers();
  catalogMemory.filters = INITIAL_CATALOG_FILTERS;
  catalogMemory.text = "";
  bridge = launcherBridge().answer("get_catalog", catalogPage([OLD_CARD, NEW_CARD], 40));
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  uninstallBridge();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

async function renderCatalog() {
  view = await renderInLauncher(<CatalogScreen />);
  return view.container;
}

/** The queries sent, in order. */
const queries = () => bridge.calls.filter((call) => call.command === "get_catalog").map((call) => call.payload!.args as CatalogQuery);
const lastQuery = () => queries().at(-1)!;

function type(container: Element, value: string) {
  const input = container.querySelector<HTMLInputElement>('input[type="search"]')!;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function select(container: Element, label: string, value: string) {
  const field = [...container.querySelectorAll(".dnv-field")].find((candidate) => candidate.querySelector("label")!.textContent === label)!;
  const control = field.querySelector("select")!;
  act(() => {
    control.value = value;
    control.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

function chip(container: Element, legend: string, label: string) {
  const group = [...container.querySelectorAll("fieldset.dnv-chip-group")].find((candidate) => candidate.querySelector("legend")!.textContent === legend)!;
  const box = [...group.querySelectorAll("label.dnv-chip")].find((candidate) => candidate.textContent === label)!;
  click(box.querySelector("input"));
}

const wideTitle = (container: Element) =>
  container.querySelector(".dnv-product-card--wide .dnv-product-card__link")?.textContent ?? null;
const gridTitles = (container: Element) =>
  [...container.querySelectorAll(".dnv-vgrid__cell .dnv-product-card__link")].map((link) => link.textContent);
const resetButton = (container: Element) =>
  [...container.querySelectorAll("button")].find((button) => button.textContent === text("launcher.catalog.reset")) ?? null;

describe("catalog filter helpers", () => {
  it.each<[string, Partial<CatalogQuery>, string, boolean]>([
    ["nothing", {}, "", false],
    ["the sort alone", { sort: "title" }, "", false],
    ["a text of spaces", {}, "  ", true],
    ["a kind", { kinds: ["bundle"] }, "", true],
    ["a licence", { license: ["free"] }, "", true],
  ])("%s narrows: %s", (_, changes, fieldText, narrowed) => {
    expect(isNarrowed({ ...INITIAL_CATALOG_FILTERS, ...changes }, fieldText)).toBe(narrowed);
  });

  it("features the first new product only while not narrowed", () => {
    const second = productCard({ product_id: "altro", badges: ["new"] });
    const items: ProductCard[] = [OLD_CARD, NEW_CARD, second];
    expect(splitFeatured(items, false)).toEqual({ featured: NEW_CARD, rest: [OLD_CARD, second] });
    expect(splitFeatured(items, true)).toEqual({ featured: null, rest: items });
    expect(splitFeatured([OLD_CARD], false)).toEqual({ featured: null, rest: [OLD_CARD] });
  });
});

describe("CatalogScreen", () => {
  it("has its title and description, reports the answer's total and features the new product", async () => {
    const container = await renderCatalog();
    expect(container.querySelector("h1")!.textContent).toBe("Catalogo");
    expect(container.querySelector(".dnv-page__description")!.textContent).toBe(text("launcher.catalog.description"));
    expect(queries()).toEqual([INITIAL_CATALOG_FILTERS]);
    expect(container.querySelector('[role="status"].dnv-muted')!.textContent).toBe("40 prodotti");
    expect(wideTitle(container)).toBe("Nuovo Riverbero");
    expect(gridTitles(container)).toEqual(["Vecchio Delay"]);
    expect(container.querySelector(".dnv-vgrid__list")!.getAttribute("aria-label")).toBe(text("launcher.catalog.results_label"));
    expect(resetButton(container)).toBeNull();
  });

  it("sends the search 200 ms after the last keystroke, untrimmed, and drops the wide card at once", async () => {
    const container = await renderCatalog();
    type(container, "r");
    expect(wideTitle(container)).toBeNull();
    expect(gridTitles(container)).toEqual(["Vecchio Delay", "Nuovo Riverbero"]);
    expect(resetButton(container)).not.toBeNull();
    await advance(SEARCH_DEBOUNCE_MS - 50);
    type(container, " rev ");
    await advance(SEARCH_DEBOUNCE_MS - 1);
    expect(queries()).toHaveLength(1);
    await advance(1);
    expect(queries()).toHaveLength(2);
    expect(lastQuery()).toEqual({ ...INITIAL_CATALOG_FILTERS, text: " rev " });
  });

  it("reads nothing again when the text comes back to what was sent", async () => {
    const container = await renderCatalog();
    type(container, "x");
    type(container, "");
    await advance(SEARCH_DEBOUNCE_MS * 2);
    expect(queries()).toHaveLength(1);
  });

  it("sorting by title alone keeps the wide card and shows no reset", async () => {
    const container = await renderCatalog();
    select(container, text("launcher.catalog.sort"), "title");
    await settle();
    expect(lastQuery()).toEqual({ ...INITIAL_CATALOG_FILTERS, sort: "title" });
    expect(wideTitle(container)).toBe("Nuovo Riverbero");
    expect(resetButton(container)).toBeNull();
  });

  it("chips toggle their value at the end of the list; a category and then all sends no category", async () => {
    const container = await renderCatalog();
    chip(container, text("launcher.catalog.filter_os"), "macOS");
    chip(container, text("launcher.catalog.filter_os"), "Windows");
    await settle();
    expect(lastQuery().os).toEqual(["macos", "windows"]);
    chip(container, text("launcher.catalog.filter_os"), "macOS");
    await settle();
    expect(lastQuery().os).toEqual(["windows"]);
    select(container, text("launcher.catalog.filter_category"), "reverb");
    await settle();
    expect(lastQuery().categories).toEqual(["reverb"]);
    select(container, text("launcher.catalog.filter_category"), "all");
    await settle();
    expect(lastQuery()).toEqual({ ...INITIAL_CATALOG_FILTERS, os: ["windows"] });
  });

  it("reset keeps the sort and empties the search and every chip", async () => {
    const container = await renderCatalog();
    select(container, text("launcher.catalog.sort"), "title");
    chip(container, text("launcher.catalog.filter_kind"), "Bundle");
    chip(container, text("launcher.catalog.filter_license"), "Gratuiti");
    type(container, "eco");
    await advance(SEARCH_DEBOUNCE_MS);
    expect(lastQuery()).toEqual({ ...INITIAL_CATALOG_FILTERS, sort: "title", kinds: ["bundle"], license: ["free"], text: "eco" });
    click(resetButton(container));
    await advance(SEARCH_DEBOUNCE_MS);
    expect(lastQuery()).toEqual({ ...INITIAL_CATALOG_FILTERS, sort: "title" });
    expect(container.querySelector<HTMLInputElement>('input[type="search"]')!.value).toBe("");
    expect([...container.querySelectorAll<HTMLInputElement>(".dnv-chip__box")].some((box) => box.checked)).toBe(false);
    expect(wideTitle(container)).toBe("Nuovo Riverbero");
  });

  it("shows only the wide card when it is the one result, and the empty state when there is none", async () => {
    bridge.answer("get_catalog", catalogPage([NEW_CARD]));
    const container = await renderCatalog();
    expect(wideTitle(container)).toBe("Nuovo Riverbero");
    expect(container.querySelector(".dnv-vgrid")).toBeNull();
    expect(container.querySelector(".dnv-empty")).toBeNull();
    bridge.answer("get_catalog", catalogPage([], 0));
    type(container, "zzz");
    await advance(SEARCH_DEBOUNCE_MS);
    expect(container.querySelector(".dnv-empty__title")!.textContent).toBe(text("launcher.catalog.empty_title"));
    expect(container.querySelector('[role="status"].dnv-muted')!.textContent).toBe("Nessun prodotto");
  });

  it("keeps the last page on screen while a new one is read", async () => {
    const container = await renderCatalog();
    const pending = deferred();
    bridge.on("get_catalog", () => pending.promise);
    chip(container, text("launcher.catalog.filter_kind"), "Plugin");
    await settle();
    expect(gridTitles(container)).toEqual(["Vecchio Delay", "Nuovo Riverbero"]);
    await act(async () => pending.resolve(catalogPage([OLD_CARD], 1)));
    expect(gridTitles(container)).toEqual(["Vecchio Delay"]);
  });

  it("comes back with the search, chips, category and sort it had", async () => {
    const first = await renderCatalog();
    select(first, text("launcher.catalog.sort"), "title");
    select(first, text("launcher.catalog.filter_category"), "delay");
    chip(first, text("launcher.catalog.filter_format"), "CLAP");
    type(first, "nastro");
    view!.unmount();
    view = undefined;
    const before = queries().length;

    const second = await renderCatalog();
    expect(second.querySelector<HTMLInputElement>('input[type="search"]')!.value).toBe("nastro");
    expect(queries().length).toBe(before + 1);
    // The text had not reached the query when the screen was left; it does now.
    expect(lastQuery()).toEqual({ ...INITIAL_CATALOG_FILTERS, sort: "title", categories: ["delay"], formats: ["clap"] });
    await advance(SEARCH_DEBOUNCE_MS);
    expect(lastQuery().text).toBe("nastro");
  });

  it("a quick search from elsewhere opens the catalog filtered; one while it is shown goes through the debounce", async () => {
    publishCatalogSearch("eco");
    const container = await renderCatalog();
    expect(queries()).toEqual([{ ...INITIAL_CATALOG_FILTERS, text: "eco" }]);
    expect(container.querySelector<HTMLInputElement>('input[type="search"]')!.value).toBe("eco");

    act(() => publishCatalogSearch("delay"));
    expect(container.querySelector<HTMLInputElement>('input[type="search"]')!.value).toBe("delay");
    expect(queries()).toHaveLength(1);
    await advance(SEARCH_DEBOUNCE_MS);
    expect(lastQuery()).toEqual({ ...INITIAL_CATALOG_FILTERS, text: "delay" });
  });

  it("hands a card's action to the store", async () => {
    bridge.answer("start_download", { task_id: "t1", simulated: true });
    const container = await renderCatalog();
    click(container.querySelector(".dnv-vgrid__cell .dnv-cta button"));
    await settle();
    expect(bridge.calls.find((call) => call.command === "start_download")!.payload).toEqual({ args: { product_id: "vecchio" } });
  });
});
