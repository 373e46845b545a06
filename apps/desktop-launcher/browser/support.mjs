// Support for the browser tests: the built files served from loopback under
// the production content security policy, and headless Chromium driven by
// playwright-core.
import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { once } from "node:events";
import { access, readFile, readdir } from "node:fs/promises";
import { createServer } from "node:http";
import { extname, join, normalize } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const APP_DIR = fileURLToPath(new URL("..", import.meta.url));

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Reads until `accept` takes the value or `timeout` ms have passed, and gives
 * the last value read for the caller to assert on. Tests wait for a state this
 * way, never for a fixed time: a busy machine renders late, not wrongly.
 */
export async function waitUntil(read, accept, timeout = 10000) {
  const until = Date.now() + timeout;
  let seen = await read();
  while (!accept(seen) && Date.now() < until) {
    await sleep(20);
    seen = await read();
  }
  return seen;
}
/**
 * Waits for `count` animation frames of the page: what runs per frame has had
 * its chance to act, however slowly a busy machine delivers them.
 */
export function animationFrames(page, count) {
  return page.evaluate(
    (frames) =>
      new Promise((resolve) => {
        let left = frames;
        const step = () => (--left <= 0 ? resolve() : requestAnimationFrame(step));
        requestAnimationFrame(step);
      }),
    count,
  );
}
export const ARTIFACTS_DIR = join(APP_DIR, "browser-artifacts");
const CHROMIUM = process.env.DUNVERRA_CHROMIUM ?? "/usr/bin/chromium";

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

/**
 * The application's policy. The shell adds the hash of the JavaScript bundle
 * to script-src; the page itself carries no inline script.
 */
export function contentSecurityPolicy(bundle) {
  const hash = createHash("sha256").update(bundle).digest("base64");
  return [
    "default-src 'self'",
    `script-src 'self' 'sha256-${hash}'`,
    "style-src 'self'",
    "img-src 'self' data: http://dnvmedia.localhost dnvmedia:",
    "font-src 'self'",
    "connect-src ipc: http://ipc.localhost",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
    "frame-ancestors 'none'",
  ].join("; ");
}

/** Serves `dir` on 127.0.0.1; `page` is the file answered for "/". */
export async function serveBuilt(dir, page) {
  const assets = await readdir(join(dir, "assets"));
  const bundleName = assets.find((name) => name.endsWith(".js"));
  const policy = contentSecurityPolicy(await readFile(join(dir, "assets", bundleName)));
  const server = createServer(async (request, response) => {
    const path = new URL(request.url, "http://127.0.0.1").pathname;
    if (path === "/favicon.ico") {
      response.writeHead(204);
      response.end();
      return;
    }
    const relative = normalize(path === "/" ? page : path).replace(/^(\.\.[/\\])+/, "");
    try {
      const body = await readFile(join(dir, relative));
      response.writeHead(200, {
        "content-type": CONTENT_TYPES[extname(relative)] ?? "application/octet-stream",
        "content-security-policy": policy,
        "x-content-type-options": "nosniff",
      });
      response.end(body);
    } catch {
      response.writeHead(404, { "content-security-policy": policy });
      response.end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, policy, close: () => new Promise((resolve) => server.close(resolve)) };
}

/** The test bridge program: the real command layer and a demo backend behind the embedded front end. */
export const BRIDGE = process.env.DUNVERRA_BRIDGE ?? join(APP_DIR, "../../build/apps/desktop-launcher/native/dunverra-desktop-bridge");

/** Starts the test bridge on a free port; it prints its base URL first. */
export async function startBridge() {
  await access(BRIDGE).catch(() => {
    throw new Error(`the test bridge is missing at ${BRIDGE}: build the target dunverra-desktop-bridge first`);
  });
  const child = spawn(BRIDGE, [], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const [url] = await Promise.race([
    once(lines, "line"),
    once(child, "exit").then(([code]) => {
      throw new Error(`the test bridge ended with ${code} before serving`);
    }),
  ]);
  return {
    url: url.trim().replace(/\/$/, ""),
    async stop() {
      if (child.exitCode !== null) return;
      child.kill("SIGTERM");
      await once(child, "exit");
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--disable-quic",
    ],
  });
}

/**
 * A page that records every security-policy violation, both as the DOM
 * event and as the console's report of it. `beforeLoad` may add init scripts
 * (a stand-in for the native side) before the first navigation.
 */
export async function openPage(browser, url, { width = 1280, height = 800, reducedMotion = "no-preference", storage, beforeLoad } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, reducedMotion, locale: "it-IT" });
  const page = await context.newPage();
  const violations = [];
  const errors = [];
  page.on("console", (message) => {
    const text = message.text();
    if (/Content Security Policy/i.test(text)) violations.push(text);
    else if (message.type() === "error") errors.push(text);
  });
  page.on("pageerror", (error) => errors.push(String(error)));
  await page.addInitScript((entries) => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (event) => {
      window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`);
    });
    for (const [key, value] of Object.entries(entries ?? {})) localStorage.setItem(key, value);
  }, storage ?? null);
  await beforeLoad?.(page);
  await page.goto(url);
  return {
    page,
    errors,
    async violations() {
      const fromPage = await page.evaluate(() => window.__violations);
      return [...violations, ...fromPage];
    },
    close: () => context.close(),
  };
}

// Events in which the renderer's main thread runs page script. Nested ones
// (a microtask checkpoint inside an event dispatch) are counted once, through
// the outermost.
const SCRIPT_EVENTS = new Set(["EventDispatch", "FunctionCall", "RunMicrotasks", "TimerFire", "FireAnimationFrame", "EvaluateScript"]);

/** The complete events recorded on the page's renderer main thread, in time order. */
function mainThreadEvents(trace) {
  const main = trace.find((event) => event.ph === "M" && event.name === "thread_name" && event.args.name === "CrRendererMain");
  // A renderer that did nothing at all while tracing (an idle page) writes no
  // event, not even its threads' names.
  const renderer = trace.some((event) => event.ph === "M" && event.name === "process_name" && event.args.name === "Renderer");
  if (main === undefined && !renderer) return [];
  if (main === undefined) throw new Error("the trace has no renderer main thread");
  return trace.filter((event) => event.pid === main.pid && event.tid === main.tid).sort((a, b) => a.ts - b.ts);
}

/**
 * Records a Chromium trace while `drive` runs and returns, for every frame the
 * main thread began, the thread CPU time its script took before the next frame
 * began (milliseconds) and whether it handled a scroll. CPU time rather than
 * wall time, so that other programs on a shared machine do not count.
 */
export async function scriptTimePerFrame(page, drive) {
  const cdp = await page.context().newCDPSession(page);
  const trace = [];
  cdp.on("Tracing.dataCollected", ({ value }) => trace.push(...value));
  const complete = new Promise((resolve) => cdp.once("Tracing.tracingComplete", resolve));
  await cdp.send("Tracing.start", {
    traceConfig: { includedCategories: ["devtools.timeline", "disabled-by-default-devtools.timeline.frame"] },
  });
  try {
    await drive();
  } finally {
    await cdp.send("Tracing.end");
    await complete;
    await cdp.detach();
  }
  const events = mainThreadEvents(trace);
  const frames = events.filter((event) => event.name === "BeginMainThreadFrame").map((event) => ({ start: event.ts, script: 0, scroll: false }));
  let frame = -1;
  let outerEnd = -Infinity;
  for (const event of events) {
    if (event.ph !== "X" || !SCRIPT_EVENTS.has(event.name) || event.ts < outerEnd) continue;
    outerEnd = event.ts + event.dur;
    while (frame + 1 < frames.length && frames[frame + 1].start <= event.ts) frame += 1;
    if (frame < 0) continue;
    if (event.tdur === undefined) throw new Error(`the trace has no thread time for ${event.name}`);
    frames[frame].script += event.tdur / 1000;
    if (event.name === "EventDispatch" && event.args?.data?.type === "scroll") frames[frame].scroll = true;
  }
  return frames;
}

/**
 * Text that runs out of its panel: for every shown panel, card, notice or
 * glass surface, each run of text that ends in the panel's padding or beyond
 * (beyond its border for text placed absolutely, such as a card's tags),
 * unless an element between them clips it on purpose (an ellipsis, a clamp,
 * a scroller). Also the page itself scrolling sideways. Descriptions, for an
 * assertion.
 */
export function overflowingText(page) {
  return page.evaluate(() => {
    const PANELS = [
      ".dnv-toolbar", ".dnv-nav", ".dnv-hero__content", ".dnv-panel", ".dnv-product-card", ".dnv-product__actions",
      ".dnv-empty", ".dnv-notice", ".dnv-announcement", ".dnv-tile", ".dnv-download", ".dnv-profile", ".dnv-appearance__option",
    ].join(", ");
    const found = [];
    const main = document.querySelector("main");
    if (main !== null && main.scrollWidth > main.clientWidth + 1) found.push(`the main area scrolls sideways by ${main.scrollWidth - main.clientWidth} px`);
    for (const panel of document.querySelectorAll(PANELS)) {
      if (panel.getClientRects().length === 0) continue;
      const box = panel.getBoundingClientRect();
      const style = getComputedStyle(panel);
      const inner = [
        box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft) - 1,
        box.right - parseFloat(style.borderRightWidth) - parseFloat(style.paddingRight) + 1,
      ];
      const texts = document.createTreeWalker(panel, NodeFilter.SHOW_TEXT);
      for (let text = texts.nextNode(); text !== null; text = texts.nextNode()) {
        const owner = text.parentElement;
        if (text.textContent.trim() === "" || owner.getClientRects().length === 0) continue;
        // Inside another panel, that panel answers for it.
        if (owner.closest(PANELS) !== panel) continue;
        let clipped = false;
        let placed = false;
        for (let element = owner; element !== panel && !clipped; element = element.parentElement) {
          const own = getComputedStyle(element);
          clipped = own.overflowX !== "visible" || own.textOverflow === "ellipsis" || element.matches(".dnv-visually-hidden");
          placed ||= own.position === "absolute";
        }
        if (clipped) continue;
        const [left, right] = placed ? [box.left - 1, box.right + 1] : inner;
        const range = document.createRange();
        range.selectNodeContents(text);
        const run = range.getBoundingClientRect();
        if (run.width > 0 && (run.left < left || run.right > right)) {
          const name = panel.className.split(" ")[0];
          found.push(`"${text.textContent.trim().slice(0, 40)}" spans ${Math.round(run.left)}..${Math.round(run.right)} in ${name} ${Math.round(left)}..${Math.round(right)}`);
        }
      }
    }
    return found;
  });
}
