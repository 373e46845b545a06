// Script time per frame while a download's progress updates, against the same
// page idle. The production build runs in headless Chromium over the browser
// tests' in-page stand-in for the native side; on top of it the task list
// answers one download which, when active, advances with the clock, so every
// 400 ms poll of the store brings new bytes, speed and remaining time. When
// idle the same download is paused: the same panel is on screen and nothing
// polls. Each page is traced for the same time and every frame's script CPU
// time is summed. Run after `npm run build`.
//
//   node bench/download-frames.mjs [seconds]     (default 20)
import { join } from "node:path";
import { installFakeLauncher } from "../browser/fake-launcher.mjs";
import { APP_DIR, launchBrowser, openPage, scriptTimePerFrame, serveBuilt } from "../browser/support.mjs";

const SECONDS = Number(process.argv[2] ?? 20);
const WARM_UP_MS = 3000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Wraps the stand-in's invoke function: one download task, and a library without items. */
async function installDownload(page, { active }) {
  await page.addInitScript((running) => {
    const answer = window.__DUNVERRA_INVOKE__;
    const TOTAL = 4_000_000_000;
    const PAUSED_AT = 1_500_000_000;
    const started = Date.now();
    let reads = 0;
    const task = () => {
      reads += 1;
      // About 12 MB/s, wobbling from one read to the next as a real transfer does.
      const speed = running ? 12_000_000 + ((reads * 7919) % 9) * 250_000 : 0;
      const done = running ? Math.min(TOTAL - 1, Math.floor(((Date.now() - started) / 1000) * 12_000_000)) : PAUSED_AT;
      return {
        task_id: "task-1",
        product_id: "prodotto-0001",
        title: "Prodotto 0001",
        version: "1.0.0",
        kind: "install",
        state: running ? "downloading" : "paused",
        bytes_done: done,
        bytes_total: TOTAL,
        speed_bytes_per_second: speed,
        eta_seconds: running ? Math.ceil((TOTAL - done) / speed) : null,
        error: null,
        simulated: false,
      };
    };
    const source = { synthetic: true, offline: false, fetched_at: "2026-10-23T12:00:00Z", origin: "embedded" };
    window.__DUNVERRA_INVOKE__ = (command, payload) => {
      if (command === "list_downloads") {
        window.__fakeCalls.push(command);
        return Promise.resolve([task()]);
      }
      if (command === "get_library") {
        window.__fakeCalls.push(command);
        return Promise.resolve({ session: { state: "signed_out", simulated: true }, items: [], source });
      }
      return answer(command, payload);
    };
  }, active);
}

const SCREENS = [
  { name: "downloads", hash: "#/downloads", ready: ".dnv-download" },
  { name: "home", hash: "", ready: ".dnv-hero" },
];

function summary(frames, seconds) {
  const times = frames.map((frame) => frame.script).sort((a, b) => a - b);
  const at = (p) => (times.length === 0 ? 0 : times[Math.min(times.length - 1, Math.floor(p * times.length))]);
  const total = times.reduce((sum, time) => sum + time, 0);
  return {
    frames: times.length,
    withScript: times.filter((time) => time > 0).length,
    median: at(0.5),
    p95: at(0.95),
    max: times.at(-1) ?? 0,
    perSecond: total / seconds,
  };
}

// A browser of its own for each page, so that no page's trace misses its
// renderer or shares it with the page measured before.
async function measure(origin, screen, active) {
  const browser = await launchBrowser();
  try {
    return await measureIn(browser, origin, screen, active);
  } finally {
    await browser.close();
  }
}

async function measureIn(browser, origin, screen, active) {
  const view = await openPage(browser, `${origin}/${screen.hash}`, {
    beforeLoad: async (page) => {
      await installFakeLauncher(page);
      await installDownload(page, { active });
    },
  });
  const { page } = view;
  await page.waitForSelector(screen.ready);
  await sleep(WARM_UP_MS);
  const polls = () => page.evaluate(() => window.__fakeCalls.filter((call) => call === "list_downloads").length);
  const progress = () => page.evaluate(() => document.querySelector(".dnv-download__percent")?.textContent ?? "-");
  const before = { polls: await polls(), progress: await progress() };
  const frames = await scriptTimePerFrame(page, () => sleep(SECONDS * 1000));
  const after = { polls: await polls(), progress: await progress() };
  if (view.errors.length > 0) throw new Error(`page errors on ${screen.name}: ${view.errors.join("; ")}`);
  if (active && after.polls - before.polls < (SECONDS * 1000) / 400 / 2)
    throw new Error(`the task list was read ${after.polls - before.polls} times in ${SECONDS} s: the download did not poll`);
  await view.close();
  return { ...summary(frames, SECONDS), polls: after.polls - before.polls, progress: `${before.progress} -> ${after.progress}` };
}

const server = await serveBuilt(join(APP_DIR, "dist"), "index.html");
try {
  console.log(`script CPU time per frame over ${SECONDS} s, headless Chromium at 1280x800; active: a download polled every 400 ms, idle: the same download paused`);
  console.log("frames: main-thread frames begun; w/ JS: those that ran any script; median, p95, max: script ms per frame; ms/s: script ms per traced second; polls: task list reads");
  const ms = (value) => value.toFixed(2).padStart(7);
  console.log(`${"screen".padEnd(10)} ${"state".padEnd(7)} ${"frames".padStart(6)} ${"w/ JS".padStart(6)} ${"median".padStart(7)} ${"p95".padStart(7)} ${"max".padStart(7)} ${"ms/s".padStart(7)} ${"polls".padStart(5)}  shown progress`);
  for (const screen of SCREENS) {
    const rows = {};
    for (const state of ["active", "idle"]) {
      const row = await measure(server.origin, screen, state === "active");
      rows[state] = row;
      console.log(
        `${screen.name.padEnd(10)} ${state.padEnd(7)} ${String(row.frames).padStart(6)} ${String(row.withScript).padStart(6)} ${ms(row.median)} ${ms(row.p95)} ${ms(row.max)} ${ms(row.perSecond)} ${String(row.polls).padStart(5)}  ${row.progress}`,
      );
    }
    const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : a > 0 ? "idle none" : "both none");
    console.log(
      `${screen.name.padEnd(10)} active/idle: median ${ratio(rows.active.median, rows.idle.median)}, p95 ${ratio(rows.active.p95, rows.idle.p95)}, script per second ${ratio(rows.active.perSecond, rows.idle.perSecond)}`,
    );
  }
} finally {
  await server.close();
}
