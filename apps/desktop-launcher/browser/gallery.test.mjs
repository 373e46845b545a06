// The component gallery in headless Chromium: tokens per palette, reduced
// motion, the script-driven effects and the kit's behaviour in a real engine.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { APP_DIR, ARTIFACTS_DIR, animationFrames, launchBrowser, openPage, overflowingText, serveBuilt, waitUntil } from "./support.mjs";

const PALETTES = {
  ossidiana: { scheme: "dark", bg: "#0a0a0c", accent: "#d7192d", control: "999px", lg: "14px", filter: "url(#dnv-refract) blur(14px) saturate(1.7) brightness(1.08)", display: '"Segoe UI Variable Display"' },
  "ossidiana-light": { scheme: "light", bg: "#f4f4f6", accent: "#c8102e", control: "999px", lg: "14px", filter: "url(#dnv-refract) blur(14px) saturate(1.7) brightness(1.08)", display: '"Segoe UI Variable Display"' },
  officina: { scheme: "dark", bg: "#0e0f11", accent: "#d7192d", control: "7px", lg: "8px", filter: "none", display: '"Bahnschrift"' },
  "officina-light": { scheme: "light", bg: "#e9e9e9", accent: "#c8102e", control: "7px", lg: "8px", filter: "none", display: '"Bahnschrift"' },
  proiezione: { scheme: "dark", bg: "#070606", accent: "#d7192d", control: "999px", lg: "6px", filter: "blur(20px) saturate(1.2)", display: '"Sitka Banner"' },
  "proiezione-light": { scheme: "light", bg: "#f6f4f3", accent: "#c8102e", control: "999px", lg: "6px", filter: "blur(20px) saturate(1.2)", display: '"Sitka Banner"' },
};

const DURATIONS = ["fast", "normal", "slow", "enter", "page", "hero", "shimmer", "spin", "carousel", "progress", "pulse", "celebrate"];

/** Polls until `read` gives `expected` (answers arrive through events and re-renders). */
async function eventually(read, expected) {
  assert.equal(await waitUntil(read, (seen) => seen === expected), expected);
}

/** The translation and scales of the indicator's inline transform, as numbers. */
function pillGeometry(transform) {
  const match = /^translate3d\(0(?:px)?, ([-\d.]+)px, 0(?:px)?\) scale\(([\d.]+), ([\d.]+)\)$/.exec(transform);
  assert.ok(match, `indicator transform: ${transform}`);
  return { y: Number(match[1]), sx: Number(match[2]), sy: Number(match[3]) };
}

describe("the component gallery", () => {
  let server;
  let browser;
  const open = (query = "", options = {}) => openPage(browser, `${server.origin}/?${query}`, options);
  const counter = (page, name) => page.locator(`[data-counter="${name}"]`).textContent();

  before(async () => {
    server = await serveBuilt(join(APP_DIR, "dist-gallery"), "gallery.html");
    browser = await launchBrowser();
    await mkdir(ARTIFACTS_DIR, { recursive: true });
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });

  for (const [palette, expected] of Object.entries(PALETTES)) {
    it(`resolves the ${palette} tokens and draws every component`, async () => {
      const view = await open(`palette=${palette}`);
      const { page } = view;
      await page.waitForSelector(".dnv-vgrid, .dnv-page");
      const tokens = await page.evaluate(() => {
        const root = getComputedStyle(document.documentElement);
        const read = (name) => root.getPropertyValue(name).trim();
        const toolbar = document.querySelector(".dnv-toolbar");
        return {
          scheme: root.colorScheme,
          bg: read("--dnv-color-bg"),
          accent: read("--dnv-color-accent"),
          control: read("--dnv-radius-control"),
          lg: read("--dnv-radius-lg"),
          filter: read("--dnv-glass-filter-1"),
          display: read("--dnv-font-display").split(",")[0],
          toolbarRadius: getComputedStyle(toolbar).borderTopLeftRadius,
          productCard: getComputedStyle(document.querySelector(".dnv-shell")).getPropertyValue("--dnv-size-product-card").trim(),
        };
      });
      const { toolbarRadius, productCard, ...rest } = tokens;
      assert.deepEqual(rest, expected);
      assert.equal(toolbarRadius, expected.control);
      assert.equal(productCard, "23.5rem");
      await page.screenshot({ path: join(ARTIFACTS_DIR, `gallery-${palette}-1280x800.png`), fullPage: false });
      await page.setViewportSize({ width: 960, height: 600 });
      await page.screenshot({ path: join(ARTIFACTS_DIR, `gallery-${palette}-960x600.png`), fullPage: false });
      assert.deepEqual(await overflowingText(page), [], "in the smallest window");
      assert.deepEqual(await view.violations(), []);
      assert.deepEqual(view.errors, []);
      await view.close();
    });
  }

  it("shows each appearance sample in its own palette whatever the document's", async () => {
    const view = await open("palette=officina");
    const samples = await view.page.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll("[data-sample]")].map((element) => [
          element.dataset.sample,
          [getComputedStyle(element).fontFamily.split(",")[0], getComputedStyle(element).borderTopLeftRadius],
        ]),
      ),
    );
    assert.deepEqual(samples, {
      ossidiana: ['"Segoe UI Variable Display"', "999px"],
      "ossidiana-light": ['"Segoe UI Variable Display"', "999px"],
      officina: ["Bahnschrift", "7px"],
      "officina-light": ["Bahnschrift", "7px"],
      proiezione: ['"Sitka Banner"', "999px"],
      "proiezione-light": ['"Sitka Banner"', "999px"],
    });
    await view.close();
  });

  const motionCases = [
    ["the setting asks for reduced motion", "motion=reduced", "no-preference", true],
    ["the system asks for reduced motion", "", "reduce", true],
    ["the system asks and the setting follows it", "motion=system", "reduce", true],
    ["the setting asks for full motion over the system", "motion=full", "reduce", false],
    ["nothing asks for reduced motion", "motion=system", "no-preference", false],
  ];
  for (const [name, query, system, reduced] of motionCases) {
    it(`durations when ${name}`, async () => {
      const view = await open(query, { reducedMotion: system });
      const seen = await view.page.evaluate((names) => {
        const root = getComputedStyle(document.documentElement);
        return {
          durations: names.map((n) => root.getPropertyValue(`--dnv-duration-${n}`).trim()),
          distance: root.getPropertyValue("--dnv-distance-enter").trim(),
          spinner: getComputedStyle(document.querySelector(".dnv-spinner")).animationDuration,
          skeleton: getComputedStyle(document.querySelector(".dnv-skeleton")).animationDuration,
          page: getComputedStyle(document.querySelector(".dnv-main > .dnv-page")).animationDuration,
        };
      }, DURATIONS);
      if (reduced) {
        assert.deepEqual(seen, { durations: DURATIONS.map(() => "0s"), distance: "0rem", spinner: "0s", skeleton: "0s", page: "0s" });
      } else {
        assert.equal(seen.durations[1], ".22s");
        assert.equal(seen.spinner, "0.9s");
        assert.equal(seen.page, "0.52s");
      }
      assert.deepEqual(await view.violations(), []);
      await view.close();
    });
  }

  /** The button's height scale while the mouse holds it: squashed, or after a while nothing. */
  async function pressOn(page, selector, squashes = true) {
    const box = await page.locator(selector).first().boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    const read = () => page.locator(selector).first().evaluate((element) => element.style.getPropertyValue("--dnv-press-y"));
    let squash;
    if (squashes) {
      squash = await waitUntil(read, (value) => value !== "" && Number(value) < 0.99);
    } else {
      await animationFrames(page, 10);
      squash = await read();
    }
    await page.mouse.up();
    return squash;
  }

  it("squashes a pressed button and lets it spring back", async () => {
    const view = await open();
    const squash = await pressOn(view.page, '[data-variant="primary"]');
    assert.ok(squash !== "" && Number(squash) < 0.99, `pressed height scale ${squash}`);
    const rest = await waitUntil(
      () => view.page.locator('[data-variant="primary"]').evaluate((element) => element.getAttribute("style")),
      (style) => style === null || !style.includes("--dnv-press"),
    );
    assert.ok(rest === null || !rest.includes("--dnv-press"), `after release: ${rest}`);
    await view.close();
  });

  it("does not squash buttons under reduced motion", async () => {
    const view = await open("motion=reduced");
    assert.equal(await pressOn(view.page, '[data-variant="primary"]', false), "");
    await view.close();
  });

  async function pillTransform(page) {
    return page.locator(".dnv-nav__list").first().locator(".dnv-nav__pill").evaluate((pill) => pill.style.transform);
  }

  async function itemOffset(page, index) {
    return page.evaluate((i) => {
      const list = document.querySelector(".dnv-nav__list");
      const item = list.querySelectorAll(".dnv-nav__item")[i];
      return item.getBoundingClientRect().top - list.getBoundingClientRect().top - list.clientTop;
    }, index);
  }

  it("slides the navigation indicator, stretching only while it moves", async () => {
    const view = await open();
    const { page } = view;
    assert.deepEqual(pillGeometry(await pillTransform(page)), { y: 0, sx: 1, sy: 1 });
    const target = { y: await itemOffset(page, 4), sx: 1, sy: 1 };
    // Every transform the animation writes is recorded in the page, so a slow
    // machine that delivers few frames still shows the ones it painted.
    await page.evaluate(() => {
      const pill = document.querySelector(".dnv-nav__list .dnv-nav__pill");
      window.__pillWrites = [];
      window.__pillObserver = new MutationObserver(() => window.__pillWrites.push(pill.style.transform));
      window.__pillObserver.observe(pill, { attributes: true, attributeFilter: ["style"] });
    });
    await page.locator('[data-activate="settings"]').click();
    const arrived = (geometry) => geometry.y === target.y && geometry.sx === 1 && geometry.sy === 1;
    await waitUntil(async () => pillGeometry(await pillTransform(page)), arrived);
    const writes = await page.evaluate(() => {
      window.__pillObserver.disconnect();
      return window.__pillWrites;
    });
    const samples = writes.filter(Boolean).map(pillGeometry);
    const tallest = samples.reduce((a, b) => (b.sy > a.sy ? b : a));
    assert.ok(tallest.sy > 1.05, `stretch while moving: ${JSON.stringify(samples)}`);
    assert.ok(Math.abs(tallest.sx - 1 / Math.sqrt(tallest.sy)) < 0.001);
    assert.deepEqual(samples.at(-1), target);
    await view.close();
  });

  it("moves the navigation indicator at once and at its own size under reduced motion", async () => {
    const view = await open("motion=reduced");
    const { page } = view;
    for (const [id, index] of [["downloads", 3], ["catalog", 1]]) {
      await page.locator(`[data-activate="${id}"]`).click();
      assert.deepEqual(pillGeometry(await pillTransform(page)), { y: await itemOffset(page, index), sx: 1, sy: 1 });
    }
    await view.close();
  });

  /** The transforms under the mouse: once the light has moved, or after a while nothing. */
  async function hover(page, selector, tilts = true) {
    await page.locator(selector).scrollIntoViewIfNeeded();
    const box = await page.locator(selector).boundingBox();
    await page.mouse.move(box.x + box.width * 0.8, box.y + box.height * 0.2, { steps: 4 });
    const read = () =>
      page.locator(selector).evaluate((element) => ({
        element: element.style.transform,
        light: element.querySelector("[data-tilt-light]").style.transform,
        layer: element.querySelector("[data-tilt-depth]").style.transform,
      }));
    if (tilts) return waitUntil(read, (seen) => seen.light !== "" && seen.layer !== "");
    await animationFrames(page, 24);
    return read();
  }

  it("tilts a card toward the mouse, and moves only the light and layers of a stage", async () => {
    const view = await open();
    const card = await hover(view.page, "[data-gallery-tilt]");
    assert.match(card.element, /^perspective\(900px\) rotateX\(-?[\d.]+deg\) rotateY\([\d.]+deg\)$/);
    assert.match(card.light, /^translate3d\(\d+px, \d+px, 0(?:px)?\) translate\(-50%, -50%\)$/);
    assert.match(card.layer, /^perspective\(900px\) translate3d\([\d.-]+px, [\d.-]+px, 0(?:px)?\) rotateX/);
    const stage = await hover(view.page, "[data-gallery-stage]");
    assert.equal(stage.element, "");
    assert.notEqual(stage.light, "");
    assert.match(stage.layer, /^perspective\(900px\) translate3d\(-?[\d.]+px, -?[\d.]+px, 0(?:px)?\)$/);
    await view.page.mouse.move(5, 5);
    const rest = await waitUntil(
      () => view.page.locator("[data-gallery-tilt]").evaluate((element) => element.style.transform),
      (transform) => transform === "",
    );
    assert.equal(rest, "");
    await view.close();
  });

  it("does not tilt under reduced motion", async () => {
    const view = await open("motion=reduced");
    const card = await hover(view.page, "[data-gallery-tilt]", false);
    assert.deepEqual(card, { element: "", light: "", layer: "" });
    await view.close();
  });

  it("keeps the dialog in step with its owner, also when the engine closes it", async () => {
    const view = await open();
    const { page } = view;
    const dialog = page.locator(".dnv-dialog--default");
    await page.locator('[data-open-dialog="default"]').click();
    assert.equal(await dialog.evaluate((element) => element.open), true);
    await page.keyboard.press("Escape");
    await eventually(() => counter(page, "dialog-default-cancels"), "1");
    assert.equal(await counter(page, "dialog-default-open"), "false");
    assert.equal(await dialog.evaluate((element) => element.open), false);

    await page.locator('[data-open-dialog="default"]').click();
    // As the engine does on a repeated Escape: closed without a cancel event.
    await dialog.evaluate((element) => element.close());
    await eventually(() => counter(page, "dialog-default-cancels"), "2");
    assert.equal(await counter(page, "dialog-default-open"), "false");

    await page.locator('[data-open-dialog="default"]').click();
    await page.locator(".dnv-dialog--default button[type=submit]").click();
    await eventually(() => counter(page, "dialog-default-confirms"), "1");
    assert.equal(await counter(page, "dialog-default-cancels"), "2");

    await page.locator('[data-open-dialog="danger"]').click();
    const focused = await page.evaluate(() => document.activeElement?.textContent);
    assert.equal(focused, "Annulla");
    await page.keyboard.press("Escape");
    await eventually(() => counter(page, "dialog-danger-cancels"), "1");
    assert.deepEqual(await view.violations(), []);
    await view.close();
  });

  it("keeps at most four toasts, dropping the oldest", async () => {
    const view = await open();
    const { page } = view;
    for (const tone of ["neutral", "info", "success", "warning", "danger"]) await page.locator(`[data-toast="${tone}"]`).click();
    const toasts = await page.locator(".dnv-toast").evaluateAll((all) =>
      all.map((toast) => [toast.className, toast.getAttribute("role")]),
    );
    assert.deepEqual(toasts, [
      ["dnv-toast dnv-toast--info", "status"],
      ["dnv-toast dnv-toast--success", "status"],
      ["dnv-toast dnv-toast--warning", "status"],
      ["dnv-toast dnv-toast--danger", "alert"],
    ]);
    await view.close();
  });

  it("skips to the main area without touching the route in the hash", async () => {
    const view = await open();
    const { page } = view;
    await page.evaluate(() => {
      location.hash = "#/catalog";
    });
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement?.className), "dnv-skip-link");
    await page.keyboard.press("Enter");
    assert.deepEqual(await page.evaluate(() => [document.activeElement?.id, location.hash]), ["dnv-main", "#/catalog"]);
    await view.close();
  });

  it("renders rich text as elements and hands https links to the opener", async () => {
    const view = await open();
    const { page } = view;
    const text = page.locator(".dnv-rich-text");
    assert.equal(await text.locator("b").count(), 0);
    assert.match(await text.locator("p").first().textContent(), /<b>non interpretato<\/b>/);
    assert.deepEqual(await text.locator("a").evaluateAll((links) => links.map((a) => a.getAttribute("href"))), [
      "https://dunverra.com/prodotti",
    ]);
    const before = page.url();
    await text.locator("a").click();
    await text.locator("a").click({ button: "middle" });
    assert.equal(page.url(), before);
    assert.equal(await counter(page, "links"), "https://dunverra.com/prodotti https://dunverra.com/prodotti");
    await view.close();
  });

  it("contains a render failure and renders again after retry", async () => {
    const view = await open();
    const { page } = view;
    await page.locator("[data-break]").click();
    const failure = page.locator(".dnv-empty--error", { hasText: "Questa schermata" });
    assert.equal(await failure.getAttribute("role"), "alert");
    await page.locator("[data-mend]").click();
    await failure.getByRole("button").click();
    assert.equal(await page.locator("[data-boundary-ok]").count(), 1);
    assert.ok(view.errors.some((error) => error.includes("screen failed to render")));
    await view.close();
  });

  it("draws images, falls back to tinted placeholders and fills the glow canvas", async () => {
    const view = await open();
    const { page } = view;
    // Images load lazily: bring them into view first.
    await page.locator('img[alt="Immagine"]').scrollIntoViewIfNeeded();
    await page.waitForFunction(() => document.querySelector('[aria-label="Mancante (immagine segnaposto)"]') !== null);
    const facts = await page.evaluate(() => {
      const canvas = document.querySelector(".dnv-gallery-glow canvas");
      const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let opaque = 0;
      for (let i = 3; i < pixels.length; i += 4) if (pixels[i] > 0) opaque += 1;
      return {
        missing: document.querySelector('[aria-label="Mancante (immagine segnaposto)"]').className,
        loaded: document.querySelector('img[alt="Immagine"]').naturalWidth,
        canvas: [canvas.width, canvas.height],
        opaque,
      };
    });
    assert.equal(facts.missing, "dnv-art dnv-art--icon dnv-art--tint-4");
    assert.equal(facts.loaded, 2);
    assert.deepEqual(facts.canvas, [48, 32]);
    assert.ok(facts.opaque > (48 * 32) / 2, `drawn pixels: ${facts.opaque}`);
    assert.deepEqual(await view.violations(), []);
    await view.close();
  });

  it("inserts one refraction filter and keeps plain blur only where the engine cannot refract", async () => {
    const view = await open();
    const facts = await view.page.evaluate(() => ({
      filters: document.querySelectorAll("#dnv-refract").length,
      map: document.querySelector("#dnv-refract feImage").getAttribute("href").slice(0, 22),
      scale: document.querySelector("#dnv-refract feDisplacementMap").getAttribute("scale"),
      refraction: document.documentElement.getAttribute("data-refraction"),
      navFilter: getComputedStyle(document.querySelector(".dnv-nav")).backdropFilter,
    }));
    assert.deepEqual(facts, {
      filters: 1,
      map: "data:image/png;base64,",
      scale: "46",
      refraction: "on",
      navFilter: "url(\"#dnv-refract\") blur(14px) saturate(1.7) brightness(1.08)",
    });
    await view.page.evaluate(() => document.documentElement.setAttribute("data-refraction", "off"));
    const plain = await view.page.evaluate(() => getComputedStyle(document.querySelector(".dnv-nav")).backdropFilter);
    assert.equal(plain, "blur(14px) saturate(1.7) brightness(1.08)");
    await view.close();
  });

  it("keeps fewer than 60 of 1016 cards in the document while scrolling", async () => {
    const view = await open("view=grid");
    const { page } = view;
    await page.waitForSelector(".dnv-vgrid__cell");
    const layout = await page.evaluate(() => {
      const list = document.querySelector(".dnv-vgrid__list");
      const style = getComputedStyle(list);
      return { columns: style.getPropertyValue("--dnv-vgrid-columns"), rows: style.getPropertyValue("--dnv-vgrid-rows") };
    });
    const STEPS = 120;
    const STEP_PX = 260;
    // First pass, driven from the page: the cards in the document after each step.
    const run = await page.evaluate(
      async ({ steps, stepPx }) => {
        const main = document.querySelector(".dnv-main");
        const counts = [];
        const gaps = [];
        for (let step = 0; step < steps; step += 1) {
          main.scrollTop += stepPx;
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          const positions = [...document.querySelectorAll(".dnv-vgrid__cell")].map((cell) => Number(cell.getAttribute("aria-posinset")));
          counts.push(positions.length);
          gaps.push(positions.some((position, i) => i > 0 && position !== positions[i - 1] + 1));
        }
        const scrolled = main.scrollTop;
        const lastPosition = document.querySelector(".dnv-vgrid__cell:last-child")?.getAttribute("aria-posinset");
        main.scrollTop = 0;
        return { counts, gaps, scrolled, lastPosition };
      },
      { steps: STEPS, stepPx: STEP_PX },
    );
    const maxCards = Math.max(...run.counts);
    assert.ok(run.gaps.every((gap) => !gap), "rendered cells are consecutive");
    assert.ok(maxCards < 60, `cards in the document: ${maxCards}`);

    console.log(
      `figures: 1016 items, grid ${layout.columns} columns x ${layout.rows} rows; cards in document max=${maxCards} ` +
        `(${run.scrolled}px, last position ${run.lastPosition})`,
    );
    assert.deepEqual(await view.violations(), []);
    await view.close();
  });
});
