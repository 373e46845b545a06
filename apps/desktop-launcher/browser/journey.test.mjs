// A customer's whole journey through the launcher in headless Chromium,
// against the test bridge: the real command layer and backend on the
// embedded demo data, serving the embedded front end under the window's
// security policy. Driven by the keyboard; every screen passes the axe-core
// audit; screenshots of every screen in every palette at two window sizes.
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { APP_DIR, ARTIFACTS_DIR, launchBrowser, openPage, overflowingText, startBridge } from "./support.mjs";

const AXE = await readFile(join(APP_DIR, "node_modules/axe-core/axe.min.js"), "utf8");
const SCREENS = ["", "catalog", "product/demo-faro-eq", "library", "downloads", "settings", "account"];
const PALETTES = [
  ["ossidiana", "dark"],
  ["officina", "dark"],
  ["proiezione", "dark"],
  ["ossidiana", "light"],
  ["officina", "light"],
  ["proiezione", "light"],
];
const SIZES = [
  [1280, 800],
  [960, 600],
];

/** The audit of what is on screen: no serious or critical violation. */
async function audit(page, label) {
  // Colours are judged once the screen's entrance has ended: half-way through
  // a fade every text is paler than the palette makes it.
  await page.evaluate(() =>
    Promise.all(
      document
        .getAnimations()
        .filter((animation) => Number.isFinite(animation.effect?.getComputedTiming().endTime))
        .map((animation) => animation.finished.catch(() => undefined)),
    ),
  );
  await page.evaluate(AXE);
  const violations = await page.evaluate(async () => (await window.axe.run(document, { resultTypes: ["violations"] })).violations);
  const grave = violations
    .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
    .map((violation) => `${label}: ${violation.id} at ${violation.nodes.map((node) => node.target.join(" ")).join(", ")}`);
  assert.deepEqual(grave, []);
}

/** Presses Tab until the focus is on an element that matches, then returns; fails after a full round. */
async function tabTo(page, selector, name) {
  for (let presses = 0; presses < 250; presses += 1) {
    await page.keyboard.press("Tab");
    const reached = await page.evaluate(
      ([wanted, label]) => {
        const element = document.activeElement;
        if (element === null || !element.matches(wanted)) return false;
        if (label === undefined) return true;
        const own = element.querySelector(".dnv-nav__label, .dnv-button__label");
        const text = (element.getAttribute("aria-label") ?? own?.textContent ?? element.textContent ?? "").trim();
        return text === label;
      },
      [selector, name],
    );
    if (reached) return;
  }
  throw new Error(`the keyboard never reached ${selector} ${name ?? ""}`);
}

const hash = (page) => page.evaluate(() => window.location.hash);
const heading = (page) => page.locator(".dnv-page h1").first().textContent();
const invoke = (page, command, args) =>
  page.evaluate(([name, input]) => window.__DUNVERRA_INVOKE__(name, input === undefined ? {} : { args: input }), [command, args]);

/** Waits until the task of a product reaches a state, by the panel's data-state. */
async function waitForTask(page, title, state, timeout = 60_000) {
  await page
    .locator(".dnv-download", { has: page.locator(".dnv-download__link", { hasText: title }) })
    .and(page.locator(`[data-state="${state}"]`))
    .first()
    .waitFor({ timeout });
}

describe("a customer's journey against the test bridge", () => {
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

  it("browses, signs in, installs with a pause, changes a setting, sees the banners and signs out", async () => {
    const view = await openPage(browser, `${bridge.url}/`);
    const { page } = view;
    await page.waitForSelector(".dnv-nav__item");
    await page.waitForSelector("[data-catalog-origin]");
    assert.equal(await page.locator("[data-catalog-origin]").getAttribute("data-catalog-origin"), "embedded");
    await audit(page, "home");

    // Browse: the quick search by its shortcut, then a product page.
    await page.keyboard.press("Control+k");
    await page.keyboard.type("  faro  ");
    await page.keyboard.press("Enter");
    assert.equal(await hash(page), "#/catalog");
    await page.locator(".dnv-product-card__link", { hasText: "Faro EQ" }).first().waitFor();
    assert.equal(await page.locator(".dnv-quick-search input").inputValue(), "  faro  ");
    await audit(page, "catalog");
    await tabTo(page, ".dnv-product-card__link");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.location.hash.startsWith("#/product/"));
    await page.locator(".dnv-product__hero").waitFor();
    await audit(page, "product");

    // Sign in from the account page: the demo account needs no browser and leads to the library.
    await tabTo(page, ".dnv-nav__item", "Account");
    await page.keyboard.press("Enter");
    await page.locator(".dnv-profile").waitFor();
    await audit(page, "account signed out");
    await tabTo(page, "button", "Accedi con il browser");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => window.location.hash === "#/library");
    await page.locator(".dnv-product-card").first().waitFor();
    assert.equal(await heading(page), "Libreria");
    await audit(page, "library");

    // A slow limit, kept across a reload of the page.
    await tabTo(page, ".dnv-nav__item", "Impostazioni");
    await page.keyboard.press("Enter");
    await page.locator(".dnv-appearance").waitFor();
    await page.getByLabel("Limite di banda").selectOption("8000");
    await page.locator(".dnv-toast", { hasText: "Impostazioni salvate." }).waitFor();
    await page.reload();
    await page.locator(".dnv-appearance").waitFor();
    assert.equal(await page.getByLabel("Limite di banda").inputValue(), "8000");
    await audit(page, "settings");

    // Install from the library, pause, resume, lift the limit and watch it complete.
    await page.evaluate(() => (window.location.hash = "#/library"));
    const faro = page.locator(".dnv-product-card", { has: page.locator(".dnv-product-card__link", { hasText: "Faro EQ" }) });
    await faro.waitFor();
    await faro.locator(".dnv-button--primary").first().focus();
    await page.keyboard.press("Enter");
    await page.locator(".dnv-nav__badge").waitFor();
    await tabTo(page, ".dnv-nav__item", "Download");
    await page.keyboard.press("Enter");
    await waitForTask(page, "Faro EQ", "downloading");
    await audit(page, "downloads running");
    await tabTo(page, "button", "Metti in pausa: DEMO Faro EQ");
    await page.keyboard.press("Enter");
    await waitForTask(page, "Faro EQ", "paused");
    const pausedAt = await page.locator(".dnv-download__percent").first().textContent();
    await tabTo(page, "button", "Riprendi: DEMO Faro EQ");
    await page.keyboard.press("Enter");
    await waitForTask(page, "Faro EQ", "downloading");
    assert.ok(parseInt(await page.locator(".dnv-download__percent").first().textContent(), 10) >= parseInt(pausedAt, 10));
    await invoke(page, "update_settings", { bandwidth_limit_kbps: 0 });
    await waitForTask(page, "Faro EQ", "completed");
    await page.locator(".dnv-download--celebrate").waitFor();
    assert.equal(await page.locator(".dnv-nav__badge").count(), 0);
    await audit(page, "downloads finished");

    // The development switches: offline, then a failing service, each with its banner; the
    // store reads the status on its own period, so a banner may take one period to show.
    const banner = page.locator(".dnv-main__header .dnv-notice");
    await invoke(page, "update_dev_state", { offline: true });
    await banner.filter({ hasText: "Sei offline" }).waitFor({ timeout: 30_000 });
    await audit(page, "offline banner");
    await invoke(page, "update_dev_state", { offline: false, server_error: true });
    await banner.filter({ hasText: "Servizio non raggiungibile" }).waitFor({ timeout: 30_000 });
    await tabTo(page, ".dnv-main__header button", "Riprova");
    await invoke(page, "update_dev_state", { server_error: false });
    await page.keyboard.press("Enter");
    await banner.waitFor({ state: "detached", timeout: 30_000 });

    // Sign out from the account page.
    await tabTo(page, ".dnv-nav__item", "Account");
    await page.keyboard.press("Enter");
    await page.locator(".dnv-profile__title", { hasText: "Utente demo" }).waitFor();
    await audit(page, "account signed in");
    await tabTo(page, "button", "Esci");
    await page.keyboard.press("Enter");
    await page.locator(".dnv-profile__title", { hasText: "Accedi a DUNVERRA" }).waitFor();

    assert.deepEqual(await view.violations(), []);
    assert.deepEqual(view.errors, []);
    await view.close();
  });

  it("takes a screenshot of every screen in every palette at both window sizes, nothing running out of its panel", async () => {
    await mkdir(join(ARTIFACTS_DIR, "screens"), { recursive: true });
    const overflows = [];
    for (const [width, height] of SIZES) {
      for (const [style, scheme] of PALETTES) {
        const appearance = JSON.stringify({ style, scheme });
        // Still pictures: with reduced motion no effect is caught half-way.
        const view = await openPage(browser, `${bridge.url}/`, { width, height, reducedMotion: "reduce", storage: { "dunverra.appearance": appearance } });
        const { page } = view;
        await page.waitForSelector("[data-catalog-origin]");
        for (const screen of SCREENS) {
          await page.evaluate((route) => (window.location.hash = `#/${route}`), screen);
          await page.locator(".dnv-page h1, .dnv-product__hero").first().waitFor();
          await page.waitForFunction(() => document.querySelector('[aria-busy="true"]') === null);
          // The screen's entrance has played out; endless or slow effects (pulses, the hero's timer) go on.
          await page.waitForFunction(() =>
            document.getAnimations().every((animation) => {
              const timing = animation.effect?.getTiming();
              return animation.playState !== "running" || timing?.iterations === Infinity || timing?.duration > 2000;
            }),
          );
          const name = `${screen.replace("/", "-") || "home"}-${style}-${scheme}-${width}x${height}.png`;
          await page.screenshot({ path: join(ARTIFACTS_DIR, "screens", name) });
          overflows.push(...(await overflowingText(page)).map((found) => `${name}: ${found}`));
        }
        assert.deepEqual(await view.violations(), []);
        assert.deepEqual(view.errors, []);
        await view.close();
      }
    }
    assert.deepEqual(overflows, []);
  });
});
