import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { render } from "../test-support/render";
import { navigate, parseRoute, productHref, routeHref, useRoute, type Route } from "./routes";

afterEach(() => {
  window.location.hash = "";
  document.body.innerHTML = "";
});

describe("parseRoute", () => {
  it.each<[string, Route]>([
    ["", { name: "home" }],
    ["#", { name: "home" }],
    ["#/", { name: "home" }],
    ["#/home", { name: "home" }],
    ["#/product", { name: "home" }],
    ["#/product/", { name: "home" }],
    ["#/nowhere", { name: "home" }],
    ["#/Catalog", { name: "home" }],
    ["#/catalog", { name: "catalog" }],
    ["#catalog", { name: "catalog" }],
    ["#/catalog/more/pieces", { name: "catalog" }],
    ["#/library", { name: "library" }],
    ["#/downloads", { name: "downloads" }],
    ["#/settings", { name: "settings" }],
    ["#/account", { name: "account" }],
    ["#/demo", { name: "demo" }],
    ["#/product/aurora-eq", { name: "product", id: "aurora-eq" }],
    ["#/product/aurora-eq/extra", { name: "product", id: "aurora-eq" }],
    ["#/product/a%2Fb", { name: "product", id: "a/b" }],
    ["#/product/caff%C3%A8%20latte", { name: "product", id: "caffè latte" }],
    // Not percent-encoding: the segment is kept as it was typed.
    ["#/product/100%", { name: "product", id: "100%" }],
    ["#/product/%E0%A4%A", { name: "product", id: "%E0%A4%A" }],
  ])("%j", (hash, route) => {
    expect(parseRoute(hash)).toEqual(route);
  });
});

describe("routeHref", () => {
  it.each<[Route, string]>([
    [{ name: "home" }, "#/"],
    [{ name: "catalog" }, "#/catalog"],
    [{ name: "demo" }, "#/demo"],
    [{ name: "product", id: "aurora-eq" }, "#/product/aurora-eq"],
    [{ name: "product", id: "a/b c?#%" }, "#/product/a%2Fb%20c%3F%23%25"],
  ])("%j gives %s, which parses back to the same route", (route, href) => {
    expect(routeHref(route)).toBe(href);
    expect(parseRoute(href)).toEqual(route);
  });

  it("productHref is the product route's href", () => {
    expect(productHref("a/b")).toBe(routeHref({ name: "product", id: "a/b" }));
  });
});

describe("navigate and useRoute", () => {
  it("re-renders every user of the route on each hash change", async () => {
    function Probe() {
      const route = useRoute();
      return <p>{route.name === "product" ? `product ${route.id}` : route.name}</p>;
    }
    const { container, unmount } = render(<Probe />);
    expect(container.textContent).toBe("home");

    const hashChange = () => new Promise((resolve) => window.addEventListener("hashchange", resolve, { once: true }));
    await act(async () => {
      const changed = hashChange();
      navigate({ name: "product", id: "a/b" });
      await changed;
    });
    expect(window.location.hash).toBe("#/product/a%2Fb");
    expect(container.textContent).toBe("product a/b");

    await act(async () => {
      const changed = hashChange();
      window.location.hash = "#/downloads";
      await changed;
    });
    expect(container.textContent).toBe("downloads");
    unmount();
  });
});
