import { useMemo, useSyncExternalStore } from "react";

/** The screens reached by name alone, in navigation order. */
export const ROUTE_NAMES = Object.freeze(["home", "catalog", "library", "downloads", "settings", "account", "demo"] as const);

export type RouteName = (typeof ROUTE_NAMES)[number];
export type Route = { name: RouteName } | { name: "product"; id: string };

const NAMED: ReadonlySet<string> = new Set(ROUTE_NAMES);

// The application's own links always encode ids; a hand-typed hash with a
// stray "%" keeps its raw text so that it still reaches the product page
// (which then reports the id as not found) instead of breaking the render.
function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

/** The route of a location hash; anything unknown is home. */
export function parseRoute(hash: string): Route {
  let rest = hash.startsWith("#") ? hash.slice(1) : hash;
  if (rest.startsWith("/")) rest = rest.slice(1);
  const [name = "", argument = ""] = rest.split("/");
  if (name === "product" && argument !== "") return { name: "product", id: decodeSegment(argument) };
  if (name !== "home" && NAMED.has(name)) return { name: name as RouteName };
  return { name: "home" };
}

export function routeHref(route: Route): string {
  if (route.name === "home") return "#/";
  if (route.name === "product") return productHref(route.id);
  return `#/${route.name}`;
}

export function productHref(productId: string): string {
  return `#/product/${encodeURIComponent(productId)}`;
}

/** Moves to a route; every `useRoute` user re-renders on the hash change that follows. */
export function navigate(route: Route): void {
  window.location.hash = routeHref(route);
}

function subscribeHash(onChange: () => void): () => void {
  window.addEventListener("hashchange", onChange);
  return () => window.removeEventListener("hashchange", onChange);
}

const currentHash = () => window.location.hash;

/** The route of the current location hash, kept current across hash changes. */
export function useRoute(): Route {
  const hash = useSyncExternalStore(subscribeHash, currentHash, () => "");
  return useMemo(() => parseRoute(hash), [hash]);
}
