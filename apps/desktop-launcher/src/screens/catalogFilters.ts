// The catalog screen's filter state and the search memory it shares with the
// toolbar's quick search.
import type { CatalogQuery, Category, Format, LicenseFilter, Os, ProductCard, ProductKind } from "../bridge/records";
import { INITIAL_CATALOG_FILTERS } from "../store/LauncherProvider";

/** Typing reaches the query this long after the last keystroke. */
export const SEARCH_DEBOUNCE_MS = 200;
export const CATALOG_SEARCH_EVENT = "dnv:catalog-search";

export const KIND_OPTIONS: readonly ProductKind[] = ["plugin", "standalone", "bundle"];
export const FORMAT_OPTIONS: readonly Format[] = ["vst3", "au", "clap", "standalone"];
export const OS_OPTIONS: readonly Os[] = ["windows", "macos"];
export const LICENSE_OPTIONS: readonly LicenseFilter[] = ["owned", "not_owned", "free"];
export const CATEGORY_OPTIONS: readonly Category[] = [
  "dynamics",
  "eq",
  "reverb",
  "delay",
  "modulation",
  "pitch",
  "mastering",
  "instrument",
  "sampler",
  "utility",
  "restoration",
];
export const ALL_CATEGORIES = "all";

export interface CatalogMemory {
  filters: CatalogQuery;
  /** What the search field shows; it reaches `filters.text` after the debounce. */
  text: string;
}

/**
 * The catalog's last filters and search text, kept while the page lives so
 * that coming back to the catalog finds them again. Not stored anywhere.
 */
export const catalogMemory: CatalogMemory = { filters: INITIAL_CATALOG_FILTERS, text: "" };

/** The quick search: the catalog opens already filtered by `text`, or takes it up if it is on screen. */
export function publishCatalogSearch(text: string): void {
  catalogMemory.filters = { ...catalogMemory.filters, text };
  catalogMemory.text = text;
  window.dispatchEvent(new CustomEvent<string>(CATALOG_SEARCH_EVENT, { detail: text }));
}

/** Whether anything but the sort narrows the list; the field's text counts before the debounce, spaces included. */
export function isNarrowed(filters: CatalogQuery, text: string): boolean {
  const { kinds, os, formats, categories, license } = filters;
  return text !== "" || [kinds, os, formats, categories, license].some((values) => values.length > 0);
}

/** The category select shows one chosen category, or "all" for none or several. */
export function categoryValue(filters: CatalogQuery): string {
  return filters.categories.length === 1 ? filters.categories[0]! : ALL_CATEGORIES;
}

export function withCategory(filters: CatalogQuery, value: string): CatalogQuery {
  return { ...filters, categories: value === ALL_CATEGORIES ? [] : [value as Category] };
}

/** Everything back to the start, except the sort the user chose. */
export function resetFilters(filters: CatalogQuery): CatalogQuery {
  return { ...INITIAL_CATALOG_FILTERS, sort: filters.sort };
}

/** The first new product is featured as a wide card while nothing narrows the list. */
export function splitFeatured(
  items: readonly ProductCard[],
  narrowed: boolean,
): { featured: ProductCard | null; rest: readonly ProductCard[] } {
  const at = narrowed ? -1 : items.findIndex((card) => card.badges.includes("new"));
  if (at < 0) return { featured: null, rest: items };
  return { featured: items[at]!, rest: [...items.slice(0, at), ...items.slice(at + 1)] };
}
