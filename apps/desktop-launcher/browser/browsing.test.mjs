// The home, catalog and product screens of the production build in headless
// Chromium, over an in-page stand-in for the native side with a large
// catalog: browsing by pointer and keyboard under the production policy, the
// hero carousel under reduced motion, and the catalog grid while it scrolls.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { installFakeLauncher } from "./fake-launcher.mjs";
import { APP_DIR, ARTIFACTS_DIR, launchBrowser, openPage, serveBuilt } from "./support.mjs";

const PRODUCTS = 1000;

describe("browsing home, catalog and product", () => {
  let server;
  let browser;
  const open = (hash = "", options = {}) =>
    openPage(browser, `${server.origin}/${hash}`, {
      ...options,
      beforeLoad: async (page) => {
        await installFakeLauncher(page, { products: PRODUCTS });
        await options.beforeLoad?.(page);
      },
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

    await page.locator('.dnv-nav a[href="#/catalog"]').click();
    await page.waitForSelector(".dnv-vgrid__cell", { state: "attached" });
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

  it("scrolls the page beneath the toolbar where the window paints on the CPU: the frame's glass is solid and the main area draws its own scrollbar", async () => {
    const frameGlass = (page) =>
      page.evaluate(() =>
        [".dnv-toolbar", ".dnv-nav"].map((selector) => {
          const style = getComputedStyle(document.querySelector(selector));
          return { selector, background: style.backgroundColor, filter: style.backdropFilter };
        }),
      );
    const opaque = (colour) => /^rgb\(/.test(colour);

    // Where the blur is drawn, the glass stays translucent over it.
    const blurred = await open("#/catalog");
    await blurred.page.waitForSelector(".dnv-vgrid__cell");
    for (const glass of await frameGlass(blurred.page)) {
      assert.ok(!opaque(glass.background) && glass.filter !== "none", JSON.stringify(glass));
    }
    await blurred.close();

    // The window marks the root as soon as there is one, before the first render; so does this.
    const view = await open("#/catalog", {
      beforeLoad: (page) =>
        page.addInitScript(() => {
          const mark = () => document.documentElement.classList.add("dnv-software-paint");
          if (document.documentElement !== null) return mark();
          new MutationObserver((_, observer) => {
            if (document.documentElement === null) return;
            mark();
            observer.disconnect();
          }).observe(document, { childList: true });
        }),
    });
    const { page } = view;
    await page.waitForSelector(".dnv-vgrid__cell");
    for (const glass of await frameGlass(page)) assert.ok(opaque(glass.background), JSON.stringify(glass));
    // The main area draws its own scrollbar and gives its room back from the
    // padding: the content is as wide as beside an overlay scrollbar.
    const main = await page.evaluate(() => {
      const area = document.querySelector("main");
      const style = getComputedStyle(area);
      const padding = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
      return { scrollbar: area.offsetWidth - area.clientWidth, content: area.clientWidth - padding, overlay: area.offsetWidth - 2 * parseFloat(style.paddingLeft) };
    });
    assert.equal(main.scrollbar, 10, JSON.stringify(main));
    assert.equal(main.content, main.overlay, JSON.stringify(main));
    // Whatever scrolls beneath, the toolbar's search field is on top.
    for (const top of [0, 300, 700, 1500]) {
      const beneath = await page.evaluate((offset) => {
        document.querySelector("main").scrollTop = offset;
        const field = document.querySelector(".dnv-quick-search").getBoundingClientRect();
        const middle = field.top + field.height / 2;
        const points = [];
        for (let x = field.left + field.height / 2; x < field.right - field.height / 2; x += 8) points.push(document.elementFromPoint(x, middle));
        return points.filter((element) => !element.closest(".dnv-toolbar")).map((element) => element.className);
      }, top);
      assert.deepEqual(beneath, [], `scrolled by ${top}`);
    }
    await page.screenshot({ path: join(ARTIFACTS_DIR, "browsing-catalog-software-paint.png") });
    assert.deepEqual(await view.violations(), []);
    await view.close();
  });

  it("shows links dressed as buttons without an underline", async () => {
    const view = await open();
    const { page } = view;
    await page.waitForSelector(".dnv-announcement");
    const decorations = await page.evaluate(() =>
      [...document.querySelectorAll("a.dnv-button")].map((link) => `${link.textContent}: ${getComputedStyle(link).textDecorationLine}`),
    );
    assert.ok(decorations.length > 0, "the home feed links an announcement to its product");
    assert.deepEqual(decorations.filter((decoration) => !decoration.endsWith(": none")), []);
    await view.close();
  });

  it("browses by keyboard alone: the carousel's arrows, a card's link and the gallery", async () => {
    const view = await open();
    const { page } = view;
    await page.waitForSelector(".dnv-hero");
    await page.focus('.dnv-hero button[aria-label="Annuncio successivo"]');
    assert.equal(await page.getAttribute(".dnv-hero", "data-rotating"), "false");
    // Its laid-out height: the page's entrance still scales it for a moment.
    const heroHeight = () => page.evaluate(() => document.querySelector(".dnv-hero").offsetHeight);
    const firstHeight = await heroHeight();
    await page.keyboard.press("ArrowRight");
    assert.equal(await page.getAttribute('.dnv-hero__dot[aria-current="true"]', "aria-label"), "Vai all'annuncio 2");
    // The hero is as tall as its tallest slide, so the page under it does not
    // move when a taller slide comes; the slides not shown stay unseen.
    assert.equal(await heroHeight(), firstHeight);
    assert.deepEqual(
      await page.locator(".dnv-hero__slide").evaluateAll((slides) => slides.map((slide) => slide.checkVisibility({ visibilityProperty: true }))),
      [false, true, false],
    );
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

  it("keeps a few rows of the 1000 products in the document while the catalog scrolls", async () => {
    const view = await open("#/catalog");
    const { page } = view;
    await page.waitForSelector(".dnv-vgrid__cell", { state: "attached" });
    await page.mouse.move(760, 500);
    const seen = [];
    for (let step = 0; step < 40; step += 1) {
      await page.mouse.wheel(0, 400);
      seen.push(
        await page.evaluate(() => [...document.querySelectorAll(".dnv-vgrid__cell")].map((cell) => Number(cell.getAttribute("aria-posinset")))),
      );
    }
    // The script time of these frames is measured by bench/catalog-frames.mjs.
    assert.ok(seen.every((positions) => positions.length > 0 && positions.length < 60), `cards: ${seen.map((p) => p.length)}`);
    assert.ok(seen.every((positions) => positions.every((position, i) => i === 0 || position === positions[i - 1] + 1)));
    assert.ok(seen.at(-1)[0] > 1, "the grid moved on");
    assert.deepEqual(await view.violations(), []);
    await view.close();
  });
});
