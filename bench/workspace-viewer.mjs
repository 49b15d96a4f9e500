#!/usr/bin/env node
// Speed of the document viewer on a large document, in Debian's Chromium: a
// 1 MB text of 20,000 lines with 10,000 findings, opened in review mode, and
// beside it, in the same run on the same document, two references:
//
//   floor  the browser's floor: the same text as plain preformatted lines in
//          the same column and font, no marks;
//   peer   CodeMirror 6, read-only, with the same 10,000 findings as mark
//          decorations (the filters rebuild their classes; the search counts
//          every match and decorates those in view).
//
// Absolute times move with the machine's load; the targets are ratios to the
// references where a reference can do the same work, and frame-budget figures
// where it cannot:
//
//   open          first painted frame with marks within 1.5x of the floor's
//                 first painted frame, and no slower than the peer's;
//   scroll        top to bottom a screen per frame: the 95th-percentile frame
//                 no longer than the peer's, at most one frame over 33 ms;
//   slider        median pass (the change, then the marks' classes with their
//                 style and layout) under 16 ms; no line of the text redrawn;
//   type filter   the same for switching types off and on;
//   search        "e" typed into the find bar until the matches near the view
//                 are painted, then three steps (printed beside the peer's);
//   tasks         no task over 50 ms in any of the five, for the viewer; the
//                 slider, type filter and search also driven through their
//                 controls (keyboard, menu, find bar);
//   memory        the JavaScript heap after opening within 2x of the peer's.
//
//   node bench/workspace-viewer.mjs
//
// Builds the three pages of bench/workspace-viewer/ with Vite, serves them on
// a local port and drives each in a browser context of its own. Prints the
// three columns and exits with 1 when a target is missed.
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const pages = resolve(here, "workspace-viewer");
const frontend = resolve(here, "..", "frontend");
const modules = resolve(frontend, "node_modules");
const { build } = await import(resolve(modules, "vite/dist/node/index.js"));
const { default: react } = await import(resolve(modules, "@vitejs/plugin-react/dist/index.js"));
const { chromium } = await import(resolve(modules, "playwright-core/index.mjs"));

const FRAME_BUDGET_MS = 16;
const SLOW_FRAME_MS = 33;
const TASK_TARGET_MS = 50;
// Frames come at the display's refresh, so two pages that both keep up show
// 16.7 and 16.8 ms by the clock's jitter alone: a frame counts as longer
// than the peer's only by more than this.
const FRAME_JITTER_MS = 0.5;
const SCROLL_STEP_PX = 800;
const OPEN_FLOOR_RATIO = 1.5;
const MEMORY_PEER_RATIO = 2;
const THRESHOLDS = [0.35, 0.5, 0.65, 0.8, 0.95, 0.8, 0.6, 0.45, 0.3, 0.5, 0.7, 0.9, 0.55, 0.4, 0.75, 0.5];
const ALL_TYPES = ["EMAIL", "PERSON", "PHONE", "IBAN", "DATE"];
const TYPE_SWITCHES = ["EMAIL", "PERSON", "DATE", "EMAIL", "PERSON", "DATE", "PHONE", "IBAN", "PHONE", "IBAN"];

const outDir = mkdtempSync(join(tmpdir(), "tavrin-viewer-bench-"));
await build({
  root: pages,
  configFile: false,
  logLevel: "error",
  plugins: [react()],
  // The pages' own bare imports resolve to the frontend's packages, the same
  // files the frontend's modules import.
  resolve: {
    alias: [
      { find: /^react-dom(\/.*)?$/, replacement: `${modules}/react-dom$1` },
      { find: /^react(\/.*)?$/, replacement: `${modules}/react$1` },
      { find: /^@radix-ui\/react-tooltip$/, replacement: `${modules}/@radix-ui/react-tooltip` },
      { find: /^@codemirror\/(.*)$/, replacement: `${modules}/@codemirror/$1` },
    ],
  },
  build: {
    outDir,
    emptyOutDir: true,
    rollupOptions: { input: Object.fromEntries(["ours", "floor", "peer"].map((name) => [name, resolve(pages, `${name}.html`)])) },
  },
});

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = createServer((request, response) => {
  const path = join(outDir, decodeURIComponent(new URL(request.url, "http://x").pathname));
  if (!existsSync(path) || !statSync(path).isFile()) {
    response.writeHead(404).end();
    return;
  }
  const file = path;
  response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
  createReadStream(file).pipe(response);
});
await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
const origin = `http://127.0.0.1:${server.address().port}`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** Starts recording long tasks and line redraws in the page. */
async function startWatch(page) {
  await page.evaluate(() => {
    const state = { tasks: [], redrawn: 0 };
    const tasks = new PerformanceObserver((list) => state.tasks.push(...list.getEntries().map((e) => e.duration)));
    tasks.observe({ type: "longtask" });
    const lines = new MutationObserver((records) => {
      // A line redrawn replaces its children; class changes are attributes.
      state.redrawn += records.filter((r) => r.type === "childList" && r.target instanceof Element && r.target.matches("[data-paragraph-index]")).length;
    });
    lines.observe(document.body, { subtree: true, childList: true });
    window.watch = { state, stop: () => (tasks.disconnect(), lines.disconnect()) };
  });
}

/** Waits for the page to settle, then stops recording. */
async function stopWatch(page) {
  await page.evaluate(
    () =>
      new Promise((done) => {
        let frames = 0;
        const tick = () => (++frames < 20 ? requestAnimationFrame(tick) : setTimeout(done, 300));
        requestAnimationFrame(tick);
      }),
  );
  return page.evaluate(() => {
    window.watch.stop();
    const { tasks, redrawn } = window.watch.state;
    return { longest: Math.max(0, ...tasks), count: tasks.length, redrawn };
  });
}

const settle = (page) =>
  page.evaluate(() => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(next, 300)))));

/** Time to the first painted frame that shows the text (with marks, where it has them). */
async function measureOpen(page) {
  await startWatch(page);
  const ms = await page.evaluate(
    () =>
      new Promise((done) => {
        const started = performance.now();
        window.bench.open();
        const check = () => {
          if (!window.bench.shown()) return requestAnimationFrame(check);
          // The frame after the one that drew them: they are painted.
          requestAnimationFrame(() => done(performance.now() - started));
        };
        requestAnimationFrame(check);
      }),
  );
  // Work the opening left for later (the side panel, measurements) counts too.
  await page.waitForTimeout(800);
  const tasks = await stopWatch(page);
  return { ms, tasks };
}

/** The JavaScript heap after a full garbage collection, in MB. */
async function heapMegabytes(page) {
  const session = await page.context().newCDPSession(page);
  await session.send("HeapProfiler.collectGarbage");
  await session.send("Performance.enable");
  const { metrics } = await session.send("Performance.getMetrics");
  await session.detach();
  return metrics.find((m) => m.name === "JSHeapUsedSize").value / 2 ** 20;
}

async function measureScroll(page) {
  return page.evaluate(async (step) => {
    const frame = () => new Promise((next) => requestAnimationFrame(next));
    const scroller = window.bench.scroller();
    scroller.scrollTop = 0;
    for (let i = 0; i < 10; i += 1) await frame();
    const tasks = [];
    const taskObserver = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => e.duration)));
    taskObserver.observe({ type: "longtask" });
    const gaps = [];
    let marks = 0;
    let last = await frame();
    while (scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight - 1) {
      scroller.scrollTop += step;
      const now = await frame();
      gaps.push(now - last);
      last = now;
      marks = Math.max(marks, window.bench.marks());
    }
    for (let i = 0; i < 5; i += 1) {
      const now = await frame();
      gaps.push(now - last);
      last = now;
    }
    taskObserver.disconnect();
    gaps.sort((a, b) => a - b);
    return {
      frames: gaps.length,
      longest: gaps[gaps.length - 1],
      p95: gaps[Math.floor(gaps.length * 0.95)],
      slow: gaps.filter((gap) => gap > 33.4).length,
      tasks: { count: tasks.length, longest: Math.max(0, ...tasks) },
      marks,
      height: scroller.scrollHeight,
    };
  }, SCROLL_STEP_PX);
}

/**
 * Filter passes in the middle of the text: each change made through the
 * page's own call, timed until the next frame's style and layout are done.
 */
async function measurePasses(page, call, values) {
  await startWatch(page);
  const passes = await page.evaluate(
    async ({ call, values }) => {
      const frame = () => new Promise((next) => requestAnimationFrame(next));
      const scroller = window.bench.scroller();
      scroller.scrollTop = scroller.scrollHeight / 2;
      for (let i = 0; i < 10; i += 1) await frame();
      const totals = [];
      for (const value of values) {
        await frame();
        // Frame callbacks run in the order they were asked for: this one,
        // the page's own work for the change, then the one that ends the pass.
        let frameStart = 0;
        requestAnimationFrame(() => (frameStart = performance.now()));
        const started = performance.now();
        window.bench[call](value);
        const drawn = performance.now() - started;
        const after = await new Promise((next) =>
          requestAnimationFrame(() => {
            void scroller.offsetHeight;
            next(performance.now() - frameStart);
          }),
        );
        await frame();
        totals.push(drawn + after);
      }
      return totals;
    },
    { call, values },
  );
  const tasks = await stopWatch(page);
  return { median: median(passes), worst: Math.max(...passes), tasks };
}

function typeSets() {
  const on = new Set(ALL_TYPES);
  return TYPE_SWITCHES.map((type) => {
    if (on.has(type)) on.delete(type);
    else on.add(type);
    return ALL_TYPES.filter((t) => on.has(t));
  });
}

async function openPage(browser, name) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  const page = await context.newPage();
  page.on("pageerror", (error) => console.error(`${name}: page error:`, error.message));
  page.on("crash", () => console.error(`${name}: the page crashed`));
  await page.goto(`${origin}/${name}.html`);
  await page.waitForFunction(() => "bench" in window);
  return page;
}

/** The figures every page gives: opening, memory, scrolling. */
async function commonFigures(page) {
  const open = await measureOpen(page);
  const memory = await heapMegabytes(page);
  const scroll = await measureScroll(page);
  return { open, memory, scroll };
}

/** The viewer's review tools driven through their controls, as a user does. */
async function throughControls(page) {
  const results = {};
  await page.evaluate(() => window.bench.setThreshold(0.5));
  await page.getByTestId("review-panel").waitFor();

  // The sensitivity slider: 0.5 → 0.95 → 0.3 → 0.5 in steps of 0.05. Keys go
  // to the focused thumb; a locator would search the large page for its role
  // on every press, and that search would count as the page's work.
  await page.getByRole("slider").focus();
  await startWatch(page);
  const steps = [...Array(9).fill("ArrowRight"), ...Array(13).fill("ArrowLeft"), ...Array(4).fill("ArrowRight")];
  for (const key of steps) {
    await page.keyboard.press(key);
    await page.evaluate(() => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next))));
  }
  results.slider = await stopWatch(page);

  // The type filter: EMAIL, PERSON and DATE off, then on again. The mouse goes
  // to where the menu's entries were found on a first opening before the
  // watch: locating them during it would count as the page's work.
  const trigger = await page.locator('[data-tour="toolbar-types"]').boundingBox();
  const centre = (box) => [box.x + box.width / 2, box.y + box.height / 2];
  const menuOpen = () => page.waitForFunction(() => document.querySelector('[role="menu"]'));
  await page.mouse.click(...centre(trigger));
  await menuOpen();
  const entries = await page.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('[role="menuitemcheckbox"]')].map((item) => {
        const box = item.getBoundingClientRect();
        return [item.textContent, { x: box.x, y: box.y, width: box.width, height: box.height }];
      }),
    ),
  );
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.querySelector('[role="menu"]'));
  await startWatch(page);
  await page.mouse.click(...centre(trigger));
  await menuOpen();
  for (const name of ["Email", "Person", "Date", "Email", "Person", "Date"]) {
    await page.mouse.click(...centre(entries[name]));
    await page.evaluate(() => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next))));
  }
  await page.keyboard.press("Escape");
  results.types = await stopWatch(page);

  // A search for "e" typed into the find bar (Ctrl+F) until the matches near
  // the view are painted, then three steps through the matches.
  await startWatch(page);
  await page.keyboard.press("Control+f");
  await page.waitForFunction(() => document.activeElement?.matches("input"));
  const started = await page.evaluate(() => performance.now());
  await page.keyboard.type("e");
  const painted = await page.waitForFunction(
    () => {
      const total = document.querySelector('[data-testid="search-status"]')?.textContent?.match(/ \/ (\d+)/)?.[1];
      const near = CSS.highlights.get("tavrin-search")?.size;
      return total && near ? { total: Number(total), near, at: performance.now() } : null;
    },
    null,
    { timeout: 120_000, polling: "raf" },
  );
  const { total, near, at } = await painted.jsonValue();
  for (let i = 0; i < 3; i += 1) await page.keyboard.press("Enter");
  results.search = { ...(await stopWatch(page)), ms: at - started, total, near };
  return results;
}

async function peerSearch(page) {
  await startWatch(page);
  const { ms, total } = await page.evaluate(
    () =>
      new Promise((done) => {
        const started = performance.now();
        window.bench.search("e");
        const check = () =>
          window.bench.searchPainted() ? done({ ms: performance.now() - started, total: window.bench.matchCount() }) : requestAnimationFrame(check);
        requestAnimationFrame(check);
      }),
  );
  for (let i = 0; i < 3; i += 1) {
    await page.evaluate(() => window.bench.nextMatch());
    await settle(page);
  }
  return { ...(await stopWatch(page)), ms, total };
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
const figures = {};
try {
  for (const name of ["ours", "floor", "peer"]) {
    const page = await openPage(browser, name);
    const found = await commonFigures(page);
    if (name !== "floor") {
      found.slider = await measurePasses(page, "setThreshold", THRESHOLDS);
      found.types = await measurePasses(page, "setEnabledTypes", typeSets());
    }
    if (name === "ours") found.controls = await throughControls(page);
    if (name === "peer") found.search = await peerSearch(page);
    if (name === "ours") found.search = found.controls.search;
    found.facts = await page.evaluate(() => ({ characters: window.bench.characters, lines: window.bench.lines, findings: window.bench.findings }));
    figures[name] = found;
    await page.context().close();
  }
} finally {
  await browser.close();
  server.close();
  rmSync(outDir, { recursive: true, force: true });
}

const { ours, floor, peer } = figures;
const failures = [];
const fmt = (value, digits = 1) => (value === undefined ? "—" : value.toFixed(digits));
const row = (label, pick, digits, target) =>
  console.log(`${label.padEnd(30)}${[ours, floor, peer].map((f) => fmt(pick(f), digits).padStart(10)).join("")}   ${target}`);

console.log(
  `document: ${ours.facts.characters.toLocaleString("en")} characters, ${ours.facts.lines.toLocaleString("en")} lines, ` +
    `${ours.facts.findings.toLocaleString("en")} findings`,
);
console.log(`${"".padEnd(30)}${["viewer", "floor", "peer"].map((h) => h.padStart(10)).join("")}   target`);
row("open, first painted (ms)", (f) => f.open.ms, 0, `≤ ${OPEN_FLOOR_RATIO}× floor (${fmt(floor.open.ms * OPEN_FLOOR_RATIO, 0)}), ≤ peer`);
row("scroll, longest frame (ms)", (f) => f.scroll.longest, 1, `frames over ${SLOW_FRAME_MS} ms ≤ 1`);
row("scroll, 95th pct frame (ms)", (f) => f.scroll.p95, 1, "≤ peer");
row("scroll, frames over 33 ms", (f) => f.scroll.slow, 0, "≤ 1");
row("slider pass, median (ms)", (f) => f.slider?.median, 1, `< ${FRAME_BUDGET_MS}`);
row("type filter pass, median (ms)", (f) => f.types?.median, 1, `< ${FRAME_BUDGET_MS}`);
row('search "e" painted (ms)', (f) => f.search?.ms, 0, "printed beside the peer's");
row("memory after open (MB)", (f) => f.memory, 1, `≤ ${MEMORY_PEER_RATIO}× peer (${fmt(peer.memory * MEMORY_PEER_RATIO)})`);
console.log("longest task (ms), viewer / peer:");
const taskRows = [
  ["open", (f) => f.open.tasks],
  ["scroll", (f) => f.scroll.tasks],
  ["slider passes", (f) => f.slider?.tasks],
  ["type filter passes", (f) => f.types?.tasks],
  ['search "e"', (f) => f.search],
  ["slider by keyboard", (f) => f.controls?.slider],
  ["type filter by menu", (f) => f.controls?.types],
];
for (const [label, pick] of taskRows) {
  const tasks = pick(ours);
  const other = pick(peer);
  console.log(
    `  ${label.padEnd(28)}${fmt(tasks.longest, 0).padStart(10)}${fmt(other?.longest, 0).padStart(10)}   ` +
      `${tasks.count} of the viewer's over ${TASK_TARGET_MS} ms (target 0)`,
  );
  if (tasks.count > 0) failures.push(`${label}: a task held up the page for ${tasks.longest.toFixed(0)} ms`);
}
console.log(
  `search: ${ours.search.total} matches (peer ${peer.search.total}), the ${ours.search.near} near the view painted; ` +
    `marks in the page while scrolling: at most ${ours.scroll.marks} of ${ours.facts.findings.toLocaleString("en")}`,
);

if (ours.open.ms > floor.open.ms * OPEN_FLOOR_RATIO) failures.push(`open: more than ${OPEN_FLOOR_RATIO}× the floor's time`);
if (ours.open.ms > peer.open.ms) failures.push("open: slower than the peer");
if (ours.scroll.p95 > peer.scroll.p95 + FRAME_JITTER_MS) failures.push("scroll: 95th-percentile frame longer than the peer's");
if (ours.scroll.slow > 1) failures.push(`scroll: ${ours.scroll.slow} frames over ${SLOW_FRAME_MS} ms`);
if (ours.scroll.marks >= ours.facts.findings / 4) failures.push("scroll: the marks are not bounded by the visible area");
if (ours.slider.median >= FRAME_BUDGET_MS) failures.push("slider: median pass too slow");
if (ours.types.median >= FRAME_BUDGET_MS) failures.push("type filter: median pass too slow");
for (const [label, watched] of [
  ["slider by keyboard", ours.controls.slider],
  ["type filter by menu", ours.controls.types],
]) {
  if (watched.redrawn > 0) failures.push(`${label}: ${watched.redrawn} lines of the text redrawn`);
}
if (ours.memory > peer.memory * MEMORY_PEER_RATIO) failures.push(`memory: more than ${MEMORY_PEER_RATIO}× the peer's`);

for (const failure of failures) console.log(`  FAILED: ${failure}`);
process.exit(failures.length > 0 ? 1 : 0);
