// The home, catalog and product screens of the production build in headless
// Chromium, over an in-page stand-in for the native side with a large
// catalog: browsing by pointer and keyboard under the production policy, the
// hero carousel under reduced motion, and the catalog grid's frame budget.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { installFakeLauncher } from "./fake-launcher.mjs";
import { APP_DIR, ARTIFACTS_DIR, launchBrowser, openPage, scriptTimePerFrame, serveBuilt, sleep } from "./support.mjs";

const PRODUCTS = 1000;

describe("browsing home, catalog and product", () => {
  let server;
  let browser;
  const open = (hash = "", options = {}) =>
    openPage(browser, `${server.origin}/${hash}`, {
      ...options,
      beforeLoad: (page) => installFakeLauncher(page, { products: PRODUCTS }),
    });
  const calls = (page, command) => page.evaluate((name) => window.__fakeCalls.filter((call) => call === name).length, command);

  before(async () => {
    server = await serveBuilt(join(APP_DIR, "dist"), "index.html");
    browser = await launchBrowser();
    await mkdir(ARTIFACTS_DIR, { recursive: true });
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  it("goes from the home feed to the catalog, searches, and opens a product page", async () => {
    const view = await open();
    const { page } = view;
    await page.waitForSelector(".dnv-hero");
    assert.equal(await page.getAttribute(".dnv-hero", "data-rotating"), "true");
    await page.screenshot({ path: join(ARTIFACTS_DIR, "browsing-home.png") });

    // The time from the catalog route to the first painted grid: the click, the
    // catalog read, the render and the frame that shows the first cell.
    const painted = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const start = performance.now();
          const observer = new MutationObserver(() => {
            if (document.querySelector(".dnv-vgrid__cell") === null) return;
            observer.disconnect();
            // The frame that draws the cell, and the one after it, when it is on screen.
            requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
          });
          observer.observe(document.body, { childList: true, subtree: true });
          document.querySelector('.dnv-nav a[href="#/catalog"]').click();
        }),
    );
    console.log(`figures: catalog route to first painted grid with ${PRODUCTS} products: ${painted.toFixed(1)} ms`);
    assert.equal(await page.textContent("h1"), "Catalogo");
    assert.equal(await page.textContent(".dnv-page__content [role=status]"), `${PRODUCTS} prodotti`);
    assert.equal(await page.locator(".dnv-product-card--wide").count(), 1);

    // Typing reaches the catalog once, after the pause; the wide card goes at the first key.
    const before = await calls(page, "get_catalog");
    await page.fill('.dnv-filter-bar input[type="search"]', "Prodotto 0042");
    await page.waitForFunction(() => document.querySelector(".dnv-product-card--wide") === null);
    await page.waitForFunction(() => document.querySelector(".dnv-page__content [role=status]")?.textContent === "1 prodotto");
    assert.equal(await calls(page, "get_catalog"), before + 1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "browsing-catalog.png") });

    await page.click(".dnv-vgrid__cell .dnv-product-card__link");
    await page.waitForSelector("h1.dnv-product__title");
    assert.equal(await page.textContent("h1.dnv-product__title"), "Prodotto 0042");
    assert.equal(await page.evaluate(() => location.hash), "#/product/prodotto-0042");
    await page.click('[role="tab"]:has-text("Compatibilità")');
    assert.equal(await page.locator('[role="tabpanel"]:not([hidden]) tbody tr').count(), 1);
    await page.screenshot({ path: join(ARTIFACTS_DIR, "browsing-product.png") });

    // Back to the catalog: the search is still there.
    await page.click('a:has-text("Torna al catalogo")');
    await page.waitForSelector('.dnv-filter-bar input[type="search"]');
    assert.equal(await page.inputValue('.dnv-filter-bar input[type="search"]'), "Prodotto 0042");

    assert.deepEqual(await view.violations(), []);
    assert.deepEqual(view.errors, []);
    await view.close();
  });

  it("browses by keyboard alone: the carousel's arrows, a card's link and the gallery", async () => {
    const view = await open();
    const { page } = view;
    await page.waitForSelector(".dnv-hero");
    await page.focus('.dnv-hero button[aria-label="Annuncio successivo"]');
    assert.equal(await page.getAttribute(".dnv-hero", "data-rotating"), "false");
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.getAttribute('.dnv-hero__dot[aria-current="true"]', "aria-label"), "Vai all'annuncio 2");
    await page.keyboard.press("Enter");
    assert.equal(await page.getAttribute('.dnv-hero__dot[aria-current="true"]', "aria-label"), "Vai all'annuncio 3");

    await page.focus(".dnv-product-card__link");
    await page.keyboard.press("Enter");
    await page.waitForSelector("h1.dnv-product__title");
    await page.focus(".dnv-gallery__thumb");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await page.textContent(".dnv-gallery__position"), "Immagine 3 di 3");
    assert.deepEqual(await view.violations(), []);
    await view.close();
  });

  it("under reduced motion the hero stays still and offers no pause, while its arrows still move it", async () => {
    const view = await open("", { reducedMotion: "reduce" });
    const { page } = view;
    await page.waitForSelector(".dnv-hero");
    assert.equal(await page.getAttribute(".dnv-hero", "data-rotating"), "false");
    assert.equal(await page.locator('.dnv-hero button[aria-label="Ferma la rotazione"]').count(), 0);
    await page.click('.dnv-hero button[aria-label="Annuncio precedente"]');
    assert.equal(await page.textContent(".dnv-hero__slide:not([hidden]) h2"), "Nuovo riverbero");
    await view.close();
  });

  it("scrolls the catalog of 1000 products within the frame budget", async () => {
    const view = await open("#/catalog");
    const { page } = view;
    await page.waitForSelector(".dnv-vgrid__cell", { state: "attached" });
    await page.mouse.move(760, 500);
    const STEPS = 120;
    const STEP_PX = 260;
    // A first pass compiles the code the second one measures.
    for (let step = 0; step < 20; step += 1) await page.mouse.wheel(0, STEP_PX);
    await page.evaluate(() => (document.querySelector(".dnv-main").scrollTop = 0));
    await sleep(200);
    const frames = await scriptTimePerFrame(page, async () => {
      for (let step = 0; step < STEPS; step += 1) {
        await page.mouse.wheel(0, STEP_PX);
        await sleep(40);
      }
    });
    const cards = await page.locator(".dnv-vgrid__cell").count();
    const scrollFrames = frames.filter((frame) => frame.scroll).map((frame) => frame.script);
    const sorted = [...scrollFrames].sort((a, b) => a - b);
    const percentile = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
    console.log(
      `figures: catalog of ${PRODUCTS} product cards, ${cards} in the document at the end; script CPU time per scroll frame ` +
        `median=${percentile(0.5).toFixed(2)} ms p95=${percentile(0.95).toFixed(2)} ms max=${sorted.at(-1).toFixed(2)} ms over ${sorted.length} frames`,
    );
    assert.ok(sorted.length >= STEPS * 0.9, `scroll frames traced: ${sorted.length}`);
    assert.ok(cards < 60, `cards in the document: ${cards}`);
    assert.ok(percentile(0.95) < 8, `script time of a scroll frame (95th percentile): ${percentile(0.95)} ms`);
    assert.deepEqual(await view.violations(), []);
    await view.close();
  });
});
