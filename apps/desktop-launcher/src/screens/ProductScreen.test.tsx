import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeBridge } from "../test-support/bridge";
import { uninstallBridge } from "../test-support/bridge";
import { launcherBridge, renderInLauncher, settle } from "../test-support/launcher";
import { productActions, productCard, productDetail } from "../test-support/records";
import { click, testTranslator, type Rendered } from "../test-support/render";
import { ProductScreen } from "./ProductScreen";

let bridge: FakeBridge;
let view: Rendered | undefined;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = launcherBridge();
});

afterEach(() => {
  view?.unmount();
  view = undefined;
  uninstallBridge();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("ProductScreen", () => {
  it("shows the product not found with a retry, and the product once it exists", async () => {
    bridge.fail("get_product", { code: "not_found", retryable: false, issues: [] });
    view = await renderInLauncher(<ProductScreen productId="ghost" />);
    const { container } = view;
    expect(container.querySelector("a.dnv-link")!.getAttribute("href")).toBe("#/catalog");
    const alert = container.querySelector('[role="alert"]')!;
    expect(alert.querySelector("h2")!.textContent).toBe(testTranslator.t("ui.state.load_error"));
    expect(alert.querySelector("p")!.textContent).toBe(testTranslator.t("error.not_found"));
    expect(bridge.calls.find((call) => call.command === "get_product")!.payload).toEqual({ args: { product_id: "ghost" } });

    bridge.answer("get_product", productDetail());
    click(alert.querySelector("button"));
    await settle();
    expect(container.querySelector("h1")!.textContent).toBe("Aurora EQ");
  });

  it("runs the product's action through the store and reads the page again afterwards", async () => {
    bridge.answer("get_product", productDetail());
    bridge.answer("start_download", { task_id: "t1", product_id: "aurora-eq", simulated: true });
    view = await renderInLauncher(<ProductScreen productId="aurora-eq" />);
    const reads = bridge.count("get_product");
    bridge.answer(
      "get_product",
      productDetail({ card: productCard({ actions: productActions({ primary: { action: "queued", enabled: false } }) }) }),
    );
    click([...view.container.querySelectorAll("button")].find((button) => button.textContent === "Installa") ?? null);
    await settle();
    expect(bridge.calls.find((call) => call.command === "start_download")!.payload).toEqual({
      args: { product_id: "aurora-eq" },
    });
    expect(bridge.count("get_product")).toBe(reads + 1);
    expect(view.container.querySelector(".dnv-product__actions .dnv-cta__status")!.textContent).toBe("In coda");
  });
});
