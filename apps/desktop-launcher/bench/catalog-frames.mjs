// The catalog screen with a large catalog: the time from the catalog route to
// the first painted grid, and the script CPU time of each frame while the grid
// scrolls under the mouse wheel (the budget is 8 ms at the 95th percentile).
// The production build runs in headless Chromium at 1280x800 over the browser
// tests' in-page stand-in for the native side. Run after `npm run build`.
//
//   node bench/catalog-frames.mjs [products] [runs]     (default 1000 and 5)
import { join } from "node:path";
import { installFakeLauncher } from "../browser/fake-launcher.mjs";
import { APP_DIR, launchBrowser, openPage, scriptTimePerFrame, serveBuilt, sleep } from "../browser/support.mjs";

const PRODUCTS = Number(process.argv[2] ?? 1000);
const RUNS = Number(process.argv[3] ?? 5);
const STEPS = 120;
const STEP_PX = 260;
const BUDGET_MS = 8;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** From a click on the catalog's navigation item to the frame after the one that drew the first cell. */
function routeToGrid(page) {
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const start = performance.now();
        const observer = new MutationObserver(() => {
          if (document.querySelector(".dnv-vgrid__cell") === null) return;
          observer.disconnect();
          requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
        });
        observer.observe(document.body, { childList: true, subtree: true });
        document.querySelector('.dnv-nav a[href="#/catalog"]').click();
      }),
  );
}

async function scrollPass(page) {
  const frames = await scriptTimePerFrame(page, async () => {
    for (let step = 0; step < STEPS; step += 1) {
      await page.mouse.wheel(0, STEP_PX);
      await sleep(40);
    }
  });
  const cards = await page.locator(".dnv-vgrid__cell").count();
  await page.evaluate(() => (document.querySelector(".dnv-main").scrollTop = 0));
  await page.waitForFunction(() => document.querySelector('.dnv-vgrid__cell[aria-posinset="1"]') !== null);
  const sorted = frames.filter((frame) => frame.scroll).map((frame) => frame.script).sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
  return { frames: sorted.length, median: at(0.5), p95: at(0.95), max: sorted.at(-1), over: sorted.filter((ms) => ms >= BUDGET_MS).length, cards };
}

const server = await serveBuilt(join(APP_DIR, "dist"), "index.html");
const browser = await launchBrowser();
try {
  const view = await openPage(browser, `${server.origin}/`, { beforeLoad: (page) => installFakeLauncher(page, { products: PRODUCTS }) });
  const { page } = view;
  const times = [];
  for (let run = 0; run < RUNS; run += 1) {
    await page.evaluate(() => (window.location.hash = "#/"));
    await page.waitForSelector(".dnv-hero");
    await sleep(300);
    times.push(await routeToGrid(page));
  }
  console.log(
    `catalog route to first painted grid, ${PRODUCTS} products, ${RUNS} runs: median ${median(times).toFixed(1)} ms (${times.map((ms) => ms.toFixed(1)).join(", ")})`,
  );

  await page.mouse.move(760, 500);
  for (let step = 0; step < 20; step += 1) await page.mouse.wheel(0, STEP_PX);
  await page.evaluate(() => (document.querySelector(".dnv-main").scrollTop = 0));
  await sleep(300);
  console.log(`script CPU time per scroll frame, ${STEPS} wheel steps of ${STEP_PX} px every 40 ms (budget ${BUDGET_MS} ms at p95)`);
  for (let pass = 1; pass <= 3; pass += 1) {
    const row = await scrollPass(page);
    console.log(
      `pass ${pass}: ${row.frames} scroll frames, median ${row.median.toFixed(2)} ms, p95 ${row.p95.toFixed(2)} ms, max ${row.max.toFixed(2)} ms, ` +
        `${row.over} at ${BUDGET_MS} ms or more; ${row.cards} cards in the document`,
    );
  }
  if (view.errors.length > 0) throw new Error(`page errors: ${view.errors.join("; ")}`);
  await view.close();
} finally {
  await browser.close();
  await server.close();
}
