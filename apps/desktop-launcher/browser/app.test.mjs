// The production build in headless Chromium, served with the production policy.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { APP_DIR, launchBrowser, openPage, serveBuilt } from "./support.mjs";

describe("the built application", () => {
  let server;
  let browser;
  before(async () => {
    server = await serveBuilt(join(APP_DIR, "dist"), "index.html");
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  it("renders its frame from its own bundle and stylesheet only", async () => {
    const view = await openPage(browser, `${server.origin}/`);
    const { page } = view;
    await page.waitForSelector(".dnv-nav__item");
    assert.equal(await page.title(), "DUNVERRA DESKTOP");
    const facts = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      scripts: [...document.scripts].map((script) => script.getAttribute("src")),
      sheets: [...document.styleSheets].map((sheet) => new URL(sheet.href).pathname),
      inlineStyles: document.querySelectorAll("style").length,
      brand: document.querySelector(".dnv-nav__name")?.textContent,
      theme: document.querySelector(".dnv-shell")?.getAttribute("data-theme"),
      refraction: document.documentElement.getAttribute("data-refraction"),
      filters: document.querySelectorAll("#dnv-refract").length,
    }));
    assert.equal(facts.lang, "it");
    assert.equal(facts.scripts.length, 1);
    assert.match(facts.scripts[0], /^\/assets\/index-[\w-]+\.js$/);
    assert.equal(facts.sheets.length, 1);
    assert.match(facts.sheets[0], /^\/assets\/index-[\w-]+\.css$/);
    assert.equal(facts.inlineStyles, 0);
    assert.equal(facts.brand, "DUNVERRA DESKTOP");
    assert.equal(facts.theme, "launcher");
    assert.equal(facts.refraction, "on");
    assert.equal(facts.filters, 1);
    assert.deepEqual(await view.violations(), []);
    assert.deepEqual(view.errors, []);
    await view.close();
  });

  const stored = [
    ['{"style":"ossidiana","scheme":"dark"}', null, "rgb(10, 10, 12)"],
    ['{"style":"proiezione","scheme":"light","extra":1}', "proiezione-light", "rgb(246, 244, 243)"],
    ['{"style":"officina","scheme":"light"}', "officina-light", "rgb(233, 233, 233)"],
    ['{"style":"Officina","scheme":"dark"}', null, "rgb(10, 10, 12)"],
    ['{"style":"officina"}', null, "rgb(10, 10, 12)"],
    ["null", null, "rgb(10, 10, 12)"],
    ["", null, "rgb(10, 10, 12)"],
    ["[]", null, "rgb(10, 10, 12)"],
    ["{not json", null, "rgb(10, 10, 12)"],
  ];
  for (const [value, palette, background] of stored) {
    it(`applies the stored appearance ${JSON.stringify(value)} before the first render`, async () => {
      const view = await openPage(browser, `${server.origin}/`, { storage: { "dunverra.appearance": value } });
      const { page } = view;
      await page.waitForSelector(".dnv-nav__item");
      const seen = await page.evaluate(() => ({
        palette: document.documentElement.getAttribute("data-palette"),
        background: getComputedStyle(document.body).backgroundColor,
      }));
      assert.deepEqual(seen, { palette, background });
      assert.deepEqual(await view.violations(), []);
      assert.deepEqual(view.errors, []);
      await view.close();
    });
  }
});
