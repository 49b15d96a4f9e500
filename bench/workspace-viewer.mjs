#!/usr/bin/env node
// Speed of the document viewer on a large document, in Debian's Chromium:
// a 1 MB text of 20,000 lines with 10,000 findings, opened in review mode.
//
//   1. time to the first painted frame of the viewer, and to the first marks;
//   2. scrolling the text from top to bottom a screen per frame: the longest
//      frame and the longest task, and how many marks exist at most (only
//      lines near the visible area carry marks, so this must stay far below
//      the number of findings);
//   3. threshold-slider changes: each pass (the viewer drawn again, then the
//      marks' classes changed in place) must redraw no line and take under
//      16 ms of script work;
//   4. the review tools driven through their controls, with a long-task
//      observer recording every task over 50 ms (target: none): the
//      sensitivity slider moved by keyboard, the type filter switched through
//      the toolbar menu (both must redraw no line), and a search for "e"
//      typed into the find bar (Ctrl+F) until its matches near the view are
//      painted (the others are painted as they come near), then three steps
//      through the matches.
//
//   node bench/workspace-viewer.mjs
//
// Builds bench/workspace-viewer/ with Vite (the page renders the real viewer
// and writes the stores as opening a detected document does), serves it on a
// local port and drives it with Playwright. Exits with 1 when a target is
// missed; the slider target is judged on the median pass, the worst is
// printed too, because single frames are at the mercy of the machine's load.
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const frontend = resolve(here, "..", "frontend");
const modules = resolve(frontend, "node_modules");
const { build } = await import(resolve(modules, "vite/dist/node/index.js"));
const { default: react } = await import(resolve(modules, "@vitejs/plugin-react/dist/index.js"));
const { chromium } = await import(resolve(modules, "playwright-core/index.mjs"));

const SLIDER_TARGET_MS = 16;
const SCROLL_STEP_PX = 800;
const TASK_TARGET_MS = 50;

const outDir = mkdtempSync(join(tmpdir(), "tavrin-viewer-bench-"));
await build({
  root: resolve(here, "workspace-viewer"),
  configFile: false,
  logLevel: "error",
  plugins: [react()],
  // The page's own bare imports resolve to the frontend's packages, the same
  // files the frontend's modules import.
  resolve: {
    alias: [
      { find: /^react-dom(\/.*)?$/, replacement: `${modules}/react-dom$1` },
      { find: /^react(\/.*)?$/, replacement: `${modules}/react$1` },
      { find: /^@radix-ui\/react-tooltip$/, replacement: `${modules}/@radix-ui/react-tooltip` },
    ],
  },
  build: { outDir, emptyOutDir: true },
});

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
const server = createServer((request, response) => {
  const path = join(outDir, decodeURIComponent(new URL(request.url, "http://x").pathname));
  const file = existsSync(path) && statSync(path).isFile() ? path : join(outDir, "index.html");
  response.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
  createReadStream(file).pipe(response);
});
await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
const origin = `http://127.0.0.1:${server.address().port}`;

/** Starts recording long tasks and line redraws in the page. */
async function startWatch(page) {
  await page.evaluate(() => {
    const state = { tasks: [], redrawn: 0 };
    const tasks = new PerformanceObserver((list) => state.tasks.push(...list.getEntries().map((e) => e.duration)));
    tasks.observe({ type: "longtask" });
    const text = document.querySelector(".tavrin-document-body__text");
    const lines = new MutationObserver((records) => {
      // A line redrawn replaces its children; class changes are attributes.
      state.redrawn += records.filter((r) => r.type === "childList" && r.target instanceof Element && r.target.matches("[data-paragraph-index]")).length;
    });
    lines.observe(text, { subtree: true, childList: true });
    window.reviewWatch = { state, stop: () => (tasks.disconnect(), lines.disconnect()) };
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
    window.reviewWatch.stop();
    const { tasks, redrawn } = window.reviewWatch.state;
    return { longest: Math.max(0, ...tasks), count: tasks.length, redrawn };
  });
}

function judge(name, result, { lines = true } = {}) {
  console.log(
    `${name}: tasks over ${TASK_TARGET_MS} ms: ${result.count}, longest ${result.longest.toFixed(0)} ms` +
      (lines ? `; lines redrawn: ${result.redrawn} (target 0)` : ""),
  );
  if (result.count > 0) {
    console.log(`  FAILED: ${name} held up the page`);
    failed = true;
  }
  if (lines && result.redrawn > 0) {
    console.log(`  FAILED: ${name} redrew lines of the text`);
    failed = true;
  }
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
let failed = false;
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  page.on("pageerror", (error) => console.error("page error:", error.message));
  page.on("crash", () => console.error("the page crashed"));
  await page.goto(origin);
  await page.waitForFunction(() => "viewerBench" in window);

  // 1. Opening.
  const opening = await page.evaluate(
    () =>
      new Promise((done) => {
        const started = performance.now();
        let firstPaint = 0;
        window.viewerBench.open();
        const check = () => {
          if (!firstPaint && document.querySelector("[data-paragraph-index]")) {
            // The frame after the one that drew the lines: they are painted.
            requestAnimationFrame(() => {
              firstPaint = performance.now() - started;
              requestAnimationFrame(check);
            });
            return;
          }
          if (firstPaint && document.querySelector("mark")) {
            done({ firstPaint, firstMarks: performance.now() - started, ...window.viewerBench });
            return;
          }
          requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      }),
  );
  console.log(
    `document: ${opening.characters.toLocaleString("en")} characters, ${opening.lines.toLocaleString("en")} lines, ${opening.findings.toLocaleString("en")} findings`,
  );
  console.log(`open: first painted frame after ${opening.firstPaint.toFixed(0)} ms, first marks after ${opening.firstMarks.toFixed(0)} ms`);
  // Let the viewer's scroll to the first finding end.
  await page.waitForTimeout(800);

  // 2. Scrolling top to bottom.
  const scroll = await page.evaluate(async (step) => {
    const frame = () => new Promise((next) => requestAnimationFrame(next));
    const body = document.querySelector(".tavrin-document-body");
    body.scrollTop = 0;
    await frame();
    await frame();
    const tasks = [];
    const taskObserver = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => e.duration)));
    taskObserver.observe({ type: "longtask" });
    const gaps = [];
    let marks = 0;
    let last = await frame();
    const started = last;
    while (body.scrollTop + body.clientHeight < body.scrollHeight - 1) {
      body.scrollTop += step;
      const now = await frame();
      gaps.push(now - last);
      last = now;
      marks = Math.max(marks, document.querySelectorAll("mark").length);
    }
    for (let i = 0; i < 5; i += 1) {
      const now = await frame();
      gaps.push(now - last);
      last = now;
      marks = Math.max(marks, document.querySelectorAll("mark").length);
    }
    taskObserver.disconnect();
    gaps.sort((a, b) => a - b);
    return {
      frames: gaps.length,
      seconds: (last - started) / 1000,
      longestFrame: gaps[gaps.length - 1],
      p95Frame: gaps[Math.floor(gaps.length * 0.95)],
      longestTask: Math.max(0, ...tasks),
      longTasks: tasks.length,
      marks,
      height: body.scrollHeight,
    };
  }, SCROLL_STEP_PX);
  console.log(
    `scroll: ${scroll.frames} frames over ${scroll.height.toLocaleString("en")} px in ${scroll.seconds.toFixed(1)} s; ` +
      `longest frame ${scroll.longestFrame.toFixed(1)} ms (95th percentile ${scroll.p95Frame.toFixed(1)} ms); ` +
      `tasks over 50 ms: ${scroll.longTasks}, longest ${scroll.longestTask.toFixed(0)} ms`,
  );
  console.log(`marks in the page: at most ${scroll.marks} of ${opening.findings.toLocaleString("en")} findings`);
  if (scroll.marks >= opening.findings / 4) {
    console.log("  FAILED: the marks are not bounded by the visible area");
    failed = true;
  }

  // 3. Threshold-slider passes, in the middle of the text.
  const slider = await page.evaluate(async () => {
    const frame = () => new Promise((next) => requestAnimationFrame(next));
    const body = document.querySelector(".tavrin-document-body");
    body.scrollTop = body.scrollHeight / 2;
    for (let i = 0; i < 10; i += 1) await frame();
    const thresholds = [0.35, 0.5, 0.65, 0.8, 0.95, 0.8, 0.6, 0.45, 0.3, 0.5, 0.7, 0.9, 0.55, 0.4, 0.75, 0.5];
    const passes = [];
    for (const threshold of thresholds) {
      await frame();
      let redrawn = 0;
      const watcher = new MutationObserver((records) => {
        redrawn += records.filter((r) => r.type !== "attributes").length;
      });
      watcher.observe(body, { subtree: true, childList: true, characterData: true, attributes: true });
      // Frame callbacks run in the order they were asked for: this one, the
      // store's class changes, then the one that ends the pass.
      let frameStart = 0;
      requestAnimationFrame(() => (frameStart = performance.now()));
      const started = performance.now();
      window.viewerBench.setThreshold(threshold);
      const drawn = performance.now() - started;
      const classes = await new Promise((next) =>
        requestAnimationFrame(() => {
          // The new classes' styles and layout are worked out here, not
          // after the measurement.
          void body.offsetHeight;
          next(performance.now() - frameStart);
        }),
      );
      await frame();
      watcher.disconnect();
      passes.push({ total: drawn + classes, drawn, classes, redrawn });
    }
    return { passes, marks: document.querySelectorAll("mark").length, hidden: document.querySelectorAll("mark.hidden-by-threshold").length };
  });
  const totals = slider.passes.map((p) => p.total).sort((a, b) => a - b);
  const median = totals[Math.floor(totals.length / 2)];
  const redrawn = slider.passes.reduce((sum, p) => sum + p.redrawn, 0);
  console.log(
    `slider: ${slider.passes.length} passes over ${slider.marks} marks: median ${median.toFixed(1)} ms, worst ${totals[totals.length - 1].toFixed(1)} ms ` +
      `(viewer redraw ${Math.max(...slider.passes.map((p) => p.drawn)).toFixed(1)} ms at most, class changes with style and layout ${Math.max(...slider.passes.map((p) => p.classes)).toFixed(1)} ms at most); ` +
      `lines redrawn: ${redrawn} (target 0); target ${SLIDER_TARGET_MS} ms`,
  );
  if (median >= SLIDER_TARGET_MS) {
    console.log("  FAILED: slider passes are too slow");
    failed = true;
  }
  if (redrawn > 0) {
    console.log("  FAILED: a threshold change redrew lines of the text");
    failed = true;
  }

  // Back to the threshold the review starts with.
  await page.evaluate(() => window.viewerBench.setThreshold(0.5));
  await page.getByTestId("review-panel").waitFor();

  // 4a. Review tools: the sensitivity slider: 0.5 → 0.95 → 0.3 → 0.5 in steps of 0.05.
  const thumb = page.getByRole("slider");
  await thumb.focus();
  await startWatch(page);
  const steps = [...Array(9).fill("ArrowRight"), ...Array(13).fill("ArrowLeft"), ...Array(4).fill("ArrowRight")];
  // Keys go to the focused thumb; a locator would search the large page for
  // its role on every press, and that search would count as the page's work.
  for (const key of steps) {
    await page.keyboard.press(key);
    await page.evaluate(() => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next))));
  }
  judge(`slider (${steps.length} steps)`, await stopWatch(page));

  // 4b. Review tools: the type filter: EMAIL, PERSON and DATE off, then on again.
  // The mouse goes to where the menu's entries were found on a first opening
  // before the watch: locating them during it would test their visibility
  // with hit tests over the large page, which would count as its work.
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
  const toggles = ["Email", "Person", "Date", "Email", "Person", "Date"];
  for (const name of toggles) {
    await page.mouse.click(...centre(entries[name]));
    await page.evaluate(() => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next))));
  }
  await page.keyboard.press("Escape");
  judge(`type filter (${toggles.length} switches)`, await stopWatch(page));

  // 4c. Review tools: a search for "e", then three steps through the matches.
  await startWatch(page);
  // The find field takes the focus when it opens; keys and checks go straight
  // to the page, for the reason given above.
  await page.keyboard.press("Control+f");
  await page.keyboard.type("e");
  const status = await page.waitForFunction(
    () => document.querySelector('[data-testid="search-status"]')?.textContent?.match(/ \/ (\d+)/)?.[1],
    null,
    { timeout: 120_000 },
  );
  const total = await status.jsonValue();
  const painted = await page.waitForFunction(() => CSS.highlights.get("tavrin-search")?.size, null, { timeout: 120_000 });
  const near = await painted.jsonValue();
  for (let i = 0; i < 3; i += 1) await page.keyboard.press("Enter");
  const search = await stopWatch(page);
  console.log(`search "e": ${total} matches, the ${near} near the view painted`);
  judge('search for "e"', search, { lines: false });
} finally {
  await browser.close();
  server.close();
  rmSync(outDir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
