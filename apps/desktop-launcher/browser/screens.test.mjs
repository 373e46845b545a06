// The screens' stylesheets in headless Chromium, on the gallery's static
// markup of cards, hero, product page, download cards, profile and
// appearance picker: colours and radii come from the palette in force, the
// card's link covers the card but not its buttons, and reduced motion leaves
// every animation in its end state.
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { APP_DIR, ARTIFACTS_DIR, launchBrowser, openPage, serveBuilt, waitUntil } from "./support.mjs";

// Values of the palette table, as the engine reports them.
const PALETTES = {
  ossidiana: {
    accent: "rgb(215, 25, 45)",
    accentText: "rgb(255, 92, 106)",
    success: "rgb(70, 217, 154)",
    danger: "rgb(255, 138, 148)",
    focus: "rgb(255, 255, 255)",
    radiusXl: "22px",
  },
  "officina-light": {
    accent: "rgb(200, 16, 46)",
    accentText: "rgb(176, 14, 41)",
    success: "rgb(17, 104, 63)",
    danger: "rgb(165, 29, 29)",
    focus: "rgb(0, 0, 0)",
    radiusXl: "10px",
  },
};


describe("the screens' styles", () => {
  let server;
  let browser;
  const open = async (query, options) => {
    const view = await openPage(browser, `${server.origin}/?view=screens&${query}`, options);
    await view.page.waitForSelector(".dnv-download--celebrate");
    return view;
  };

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
    it(`draws cards, downloads and the picker from the ${palette} tokens`, async () => {
      const view = await open(`palette=${palette}`);
      const { page } = view;
      const seen = await page.evaluate(() => {
        const style = (selector, pseudo) => getComputedStyle(document.querySelector(selector), pseudo ?? null);
        return {
          cardRadius: style('[data-card="installato"]').borderTopLeftRadius,
          cardHeight: style('[data-card="installato"]').height,
          restingOutline: style('[data-card="installato"]', "::after").opacity,
          updatableOutline: [style('[data-card="aggiornabile"]', "::after").boxShadow, style('[data-card="aggiornabile"]', "::after").opacity],
          installedExtra: style('[data-card="installato"] .dnv-product-card__extra').color,
          updatableExtra: style('[data-card="aggiornabile"] .dnv-product-card__extra').color,
          failedOutline: [style('[data-download="failed"]', "::after").boxShadow, style('[data-download="failed"]', "::after").opacity],
          runningOutline: style('[data-download="downloading"]', "::after").boxShadow,
          failedLine: [
            style('[data-download="failed"] .dnv-download__phase--failed', "::after").backgroundColor,
            style('[data-download="failed"] .dnv-download__phase--failed', "::after").transform,
          ],
          nextLine: style('[data-download="failed"] .dnv-download__phase--failed + .dnv-download__phase', "::after").transform,
          pausedPercent: style('[data-download="paused"] .dnv-download__percent').opacity,
          runningPercent: style('[data-download="downloading"] .dnv-download__percent').opacity,
          emptyActions: style('[data-download="completed"] .dnv-download__actions').display,
          chosenOption: style('[data-option="ossidiana"]').borderTopColor,
          sample: [
            style('[data-option="proiezione-light"] .dnv-appearance__preview').backgroundColor,
            style('[data-option="proiezione-light"] .dnv-appearance__type').fontFamily.split(",")[0],
          ],
        };
      });
      assert.deepEqual(seen, {
        cardRadius: expected.radiusXl,
        cardHeight: "376px",
        restingOutline: "0",
        updatableOutline: [`${expected.accent} 0px 0px 0px 2px inset`, "1"],
        installedExtra: expected.success,
        updatableExtra: expected.accentText,
        failedOutline: [`${expected.danger} 0px 0px 0px 1px inset`, "1"],
        runningOutline: `${expected.accent} 0px 0px 0px 1px inset`,
        failedLine: [expected.danger, "matrix(1, 0, 0, 1, 0, 0)"],
        nextLine: "matrix(0, 0, 0, 1, 0, 0)",
        pausedPercent: "0.65",
        runningPercent: "1",
        emptyActions: "none",
        chosenOption: expected.accent,
        // The sample shows its own palette whatever the document's.
        sample: ["rgb(246, 244, 243)", '"Sitka Banner"'],
      });

      await page.locator(".dnv-quick-search input").focus();
      const ring = await page.locator(".dnv-quick-search").evaluate((form) => getComputedStyle(form).boxShadow);
      assert.equal(ring, `${expected.focus} 0px 0px 0px 2px inset`);

      await page.screenshot({ path: join(ARTIFACTS_DIR, `screens-${palette}.png`) });
      assert.deepEqual(await view.violations(), []);
      assert.deepEqual(view.errors, []);
      await view.close();
    });
  }

  it("opens the product from anywhere on a card except its call to action", async () => {
    const view = await open("palette=ossidiana");
    const { page } = view;
    const hash = () => page.evaluate(() => location.hash);

    // Keyboard focus on the title link is drawn around the whole card.
    let focused = "";
    for (let presses = 0; presses < 60 && focused !== "installato"; presses += 1) {
      await page.keyboard.press("Tab");
      focused = await page.evaluate(() => document.activeElement?.closest("[data-card]")?.getAttribute("data-card") ?? "");
      if (focused === "installato") assert.ok(await page.evaluate(() => document.activeElement.matches(".dnv-product-card__link")));
    }
    assert.equal(focused, "installato");
    const outlines = await page.evaluate(() => {
      const card = document.querySelector('[data-card="installato"]');
      return [getComputedStyle(card).outlineStyle, getComputedStyle(card.querySelector(".dnv-product-card__link")).outlineStyle];
    });
    assert.deepEqual(outlines, ["solid", "none"]);

    const card = await page.locator('[data-card="installato"]').boundingBox();
    await page.mouse.click(card.x + card.width - 12, card.y + card.height / 2);
    assert.equal(await hash(), "#/product/installato");

    await page.evaluate(() => history.replaceState(null, "", location.pathname + location.search));
    await page.locator('[data-cta="aggiornabile"]').click();
    assert.equal(await page.locator('[data-counter="cta"]').textContent(), "1");
    assert.equal(await hash(), "");
    assert.deepEqual(await view.violations(), []);
    await view.close();
  });

  const read = (page) =>
    page.evaluate(() => {
      const style = (selector, pseudo) => getComputedStyle(document.querySelector(selector), pseudo ?? null);
      const dot = '.dnv-hero__dot[aria-current="true"]';
      const seal = '[data-download="completed"] .dnv-download__seal';
      return {
        dotFill: style(dot, "::after").width === style(dot).width,
        dotAnimation: `${style(dot, "::after").animationName} ${style(dot, "::after").animationDuration}`,
        slab: style(".dnv-hero__slide:not([hidden]) .dnv-hero__slab").animationDuration,
        copy: style(".dnv-hero__slide:not([hidden]) .dnv-hero__content").animationDuration,
        phaseLine: style('[data-download="failed"] .dnv-download__phase--failed', "::after").transitionDuration,
        seal: [style(seal).opacity, style(seal).transform, style(seal).animationDuration],
        ring: style(seal, "::after").opacity,
        flash: style('[data-download="completed"]', "::before").opacity,
        sheen: [style(".dnv-progress__sheen").animationDuration, style(".dnv-progress__sheen").opacity],
        sheenRuns: style(".dnv-progress__sheen").animationIterationCount,
        halo: ((halo) => [halo.animationName, halo.animationIterationCount, halo.animationFillMode])(
          style('[data-download="downloading"] .dnv-download__phase--current .dnv-download__marker', "::before"),
        ),
        // The bar of unknown length (verifying), against a full one (the failed download's).
        unknownBar: ((fill) => [fill.animationName, fill.backgroundImage.startsWith("repeating-linear-gradient(")])(
          style('[data-download="verifying"] .dnv-progress__fill'),
        ),
        fullBar: style('[data-download="failed"] .dnv-progress__fill').backgroundImage,
      };
    });

  it("leaves every animation in its end state under reduced motion", async () => {
    const view = await open("palette=ossidiana&motion=reduced&rotating=1");
    const seen = await read(view.page);
    assert.deepEqual(seen, {
      dotFill: true,
      dotAnimation: "dnv-hero-progress 0s",
      slab: "0s",
      copy: "0s",
      phaseLine: "0s",
      seal: ["1", "matrix(1, 0, 0, 1, 0, 0)", "0s"],
      ring: "0",
      flash: "0",
      sheen: ["0s", "0"],
      sheenRuns: "2",
      halo: ["dnv-download-pulse", "2.5", "forwards"],
      // Still, and striped so that it does not read as a finished bar.
      unknownBar: ["none", true],
      fullBar: "none",
    });
    assert.deepEqual(await view.violations(), []);
    await view.close();
  });

  it("in a window painting on the CPU shows entrances and the hero's fill at their end, and draws the download card's shadows sharp", async () => {
    const read = (page) =>
      page.evaluate(() => {
        const root = getComputedStyle(document.documentElement);
        // Each shadow as "x y blur spread", as the engine reports it.
        const shadows = (selector) =>
          getComputedStyle(document.querySelector(selector)).boxShadow.split(/,(?![^(]*\))/).map((shadow) => shadow.match(/-?[\d.]+px/g).slice(0, 3).join(" "));
        return {
          durations: ["page", "hero", "carousel", "progress", "pulse"].map((name) => root.getPropertyValue(`--dnv-duration-${name}`).trim()),
          blurred: shadows('[data-download="downloading"]').some((shadow) => shadow.split(" ")[2] !== "0px"),
          font: root.getPropertyValue("--dnv-font-sans").trim(),
        };
      });
    const software = await open("palette=ossidiana&motion=full&paint=software");
    assert.deepEqual(await read(software.page), {
      durations: ["0s", "0s", "0s", "0s", "1.8s"],
      blurred: false,
      font: "sans-serif",
    });
    await software.close();
    const composited = await open("palette=ossidiana&motion=full");
    assert.equal((await read(composited.page)).blurred, true);
    await composited.close();
  });

  it("holds every animation where it is while the window is not looked at", async () => {
    const view = await open("palette=ossidiana&motion=full");
    const states = () =>
      view.page.evaluate(() =>
        ['[data-download="verifying"] .dnv-progress__fill', ".dnv-download__body"].map((selector) => getComputedStyle(document.querySelector(selector)).animationPlayState),
      );
    assert.deepEqual(await states(), ["running", "running"]);
    await view.page.evaluate(() => document.documentElement.setAttribute("data-window", "inactive"));
    assert.deepEqual(await states(), ["paused", "paused"]);
    await view.close();
  });

  it("runs the animations with their durations in full motion", async () => {
    const view = await open("palette=ossidiana&motion=full&rotating=1");
    const seen = await read(view.page);
    assert.equal(seen.dotAnimation, "dnv-hero-progress 8s");
    assert.equal(seen.dotFill, false, "the current dot fills over the carousel interval");
    assert.deepEqual([seen.slab, seen.copy, seen.phaseLine, seen.seal[2], seen.sheen[0]], ["0.9s", "0.9s", "0.46s", "0.9s", "1.4s"]);
    // A running download's decoration moves a little when it starts, and then rests.
    assert.deepEqual([seen.halo, seen.sheenRuns], [["dnv-download-pulse", "2.5", "forwards"], "2"]);
    assert.deepEqual(seen.unknownBar, ["dnv-indeterminate", false]);
    await view.close();

    // A hero that does not rotate shows its current dot full and still.
    const still = await open("palette=ossidiana&motion=full");
    const resting = await waitUntil(
      () => read(still.page),
      (seen) => seen.dotFill === true && seen.dotAnimation === "none 0s",
    );
    assert.deepEqual([resting.dotFill, resting.dotAnimation], [true, "none 0s"]);
    await still.close();
  });
});
