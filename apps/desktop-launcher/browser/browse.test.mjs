// Browsing the demo catalog end to end in headless Chromium, against the test
// bridge (the real command layer and backend on the embedded demo data):
// the home feed, search, filters and sort answered by the backend, a product
// page and one that does not exist, and a free product that its card leads
// through sign-in, claim and installation, following the backend.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { launchBrowser, openPage, startBridge } from "./support.mjs";

const results = (page) => page.locator(".dnv-page__content p[role=status]").textContent();
const cardTitles = (page) => page.locator(".dnv-product-card__link").allTextContents();
const filterSearch = (page) => page.locator('.dnv-filter-bar input[type="search"]');
const card = (page, title) =>
  page.locator(".dnv-product-card", { has: page.locator(".dnv-product-card__link", { hasText: title }) });

/** Waits until the list of results reads `text`. */
const resultsRead = (page, text) =>
  page.waitForFunction((wanted) => document.querySelector(".dnv-page__content p[role=status]")?.textContent === wanted, text);

describe("browsing the demo catalog against the test bridge", () => {
  let bridge;
  let browser;
  before(async () => {
    bridge = await startBridge();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await bridge?.stop();
  });

  it("shows the home feed, searches, filters, sorts and opens product pages", async () => {
    const view = await openPage(browser, `${bridge.url}/`);
    const { page } = view;
    await page.locator(".dnv-page h1", { hasText: "Home" }).waitFor();
    await page.locator(".dnv-section__title", { hasText: "Annunci" }).waitFor();
    assert.ok((await page.locator(".dnv-announcement").count()) > 0, "the demo announcements are shown");

    await page.locator('.dnv-nav a[href="#/catalog"]').click();
    await page.locator(".dnv-product-card").first().waitFor();
    const everything = await results(page);
    assert.match(everything, /^\d+ prodotti$/);

    // The backend searches what was typed, once the typing stops.
    await filterSearch(page).fill("faro");
    await resultsRead(page, "1 prodotto");
    assert.deepEqual(await cardTitles(page), ["DEMO Faro EQ"]);
    await page.getByRole("button", { name: "Azzera i filtri" }).click();
    await resultsRead(page, everything);
    assert.equal(await filterSearch(page).inputValue(), "");

    // A kind chip: every card is a bundle.
    await page.locator("label.dnv-chip", { hasText: "Bundle" }).click();
    await page.waitForFunction(() =>
      [...document.querySelectorAll(".dnv-product-card__meta")].every((meta) => meta.textContent.startsWith("Bundle ·")),
    );
    assert.ok((await page.locator(".dnv-product-card").count()) > 0);
    await page.getByRole("button", { name: "Azzera i filtri" }).click();
    await resultsRead(page, everything);

    // Sorted by name: the cards on screen come in the order of their lower-cased titles.
    await page.getByLabel("Ordina per").selectOption("title");
    await page.waitForFunction(() => {
      const titles = [...document.querySelectorAll(".dnv-vgrid__cell .dnv-product-card__link")].map((link) => link.textContent.toLowerCase());
      return titles.length > 1 && titles.every((title, index) => index === 0 || titles[index - 1] <= title);
    });
    assert.equal(await page.getByRole("button", { name: "Azzera i filtri" }).count(), 0);

    // A product page, and back to the catalog with the sort and the search kept. The grid
    // keeps only the rows near the screen, so the product is looked up by name.
    await filterSearch(page).fill("faro");
    await resultsRead(page, "1 prodotto");
    await card(page, "DEMO Faro EQ").locator(".dnv-product-card__link").click();
    await page.locator("h1.dnv-product__title", { hasText: "DEMO Faro EQ" }).waitFor();
    await page.getByRole("tab", { name: "Compatibilità" }).click();
    assert.ok((await page.locator('[role="tabpanel"]:not([hidden]) tbody tr').count()) > 0);
    await page.getByRole("tab", { name: "Novità della versione" }).click();
    assert.ok((await page.locator('[role="tabpanel"]:not([hidden]) .dnv-product__changelog > li').count()) > 0);
    await page.locator("a", { hasText: "Torna al catalogo" }).click();
    await page.locator(".dnv-product-card").first().waitFor();
    assert.equal(await page.getByLabel("Ordina per").inputValue(), "title");
    assert.equal(await filterSearch(page).inputValue(), "faro");

    // A product the catalog does not have: the load error with its text and a retry.
    await page.evaluate(() => (window.location.hash = "#/product/demo-nessuno"));
    const failure = page.locator('.dnv-page [role="alert"]');
    await failure.waitFor();
    assert.equal(await failure.locator("p").textContent(), "Elemento non trovato.");
    assert.equal(await failure.getByRole("button", { name: "Riprova" }).count(), 1);

    assert.deepEqual(await view.violations(), []);
    assert.deepEqual(view.errors, []);
    await view.close();
  });

  it("signs in from a free product's card, claims it and installs it, the card following each step", async () => {
    const view = await openPage(browser, `${bridge.url}/#/catalog`);
    const { page } = view;
    await filterSearch(page).fill("eco free");
    await resultsRead(page, "1 prodotto");
    const eco = card(page, "DEMO Eco Free");

    // Signed out, the card leads to the account page; the demo sign-in leads on to the library.
    await eco.getByRole("button", { name: "Accedi per ottenerlo" }).click();
    await page.waitForFunction(() => window.location.hash === "#/account");
    await page.getByRole("button", { name: "Accedi con il browser" }).click();
    await page.waitForFunction(() => window.location.hash === "#/library");
    await page.locator('.dnv-nav a[href="#/catalog"]').click();
    await resultsRead(page, "1 prodotto");
    assert.equal(await filterSearch(page).inputValue(), "eco free");

    await eco.getByRole("button", { name: "Ottieni gratis" }).click();
    await eco.getByRole("button", { name: "Installa" }).click();
    await eco.locator(".dnv-cta__status", { hasText: "Installato" }).waitFor({ timeout: 90_000 });
    assert.equal(await eco.getAttribute("data-state"), "installed");

    assert.deepEqual(await view.violations(), []);
    assert.deepEqual(view.errors, []);
    await view.close();
  });
});
