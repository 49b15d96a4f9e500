#!/usr/bin/env node
// Speed of the review tools on a large document, in Debian's Chromium: the
// document viewer in review mode (toolbar, text, review panel) over a 1 MB
// text of 20,000 lines with 10,000 findings.
//
//   1. the sensitivity slider moved by keyboard, step by step and back;
//   2. the type filter: types switched off and on through the toolbar menu;
//   3. a search for "e" typed into the find bar (Ctrl+F), with its matches
//      painted as highlights, then stepped through.
//
// Each part is driven through the real controls; a long-task observer in the
// page records every task over 50 ms (the target: none). Filters must also
// redraw no line of the text (checked with a mutation observer).
//
//   node bench/workspace-review.mjs
//
// Builds bench/workspace-review/ with Vite, serves it on a local port and
// drives it with Playwright. Exits with 1 when a target is missed. Single
// tasks are at the mercy of the machine's load: run it on a quiet machine.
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

const TASK_TARGET_MS = 50;

const outDir = mkdtempSync(join(tmpdir(), "tavrin-review-bench-"));
await build({
  root: resolve(here, "workspace-review"),
  configFile: false,
  logLevel: "error",
  plugins: [react()],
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
  if (path.includes(`${join(outDir, "api")}`)) {
    response.writeHead(404, { "Content-Type": "application/json" });
    response.end('{"detail":"not here","error_code":"NOT_FOUND"}');
    return;
  }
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

let failed = false;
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
try {
  const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
  page.on("pageerror", (error) => console.error("page error:", error.message));
  await page.goto(origin);
  await page.waitForFunction(() => "reviewBench" in window);
  const facts = await page.evaluate(() => {
    window.reviewBench.open();
    return { characters: window.reviewBench.characters, lines: window.reviewBench.lines, findings: window.reviewBench.findings };
  });
  console.log(
    `document: ${facts.characters.toLocaleString("en")} characters, ${facts.lines.toLocaleString("en")} lines, ${facts.findings.toLocaleString("en")} findings`,
  );
  await page.getByTestId("review-panel").waitFor();
  await page.locator("mark").first().waitFor();
  // Let the opening and the scroll to the first finding end.
  await page.waitForTimeout(1500);
  await page.evaluate(() => {
    const body = document.querySelector(".tavrin-document-body");
    body.scrollTop = body.scrollHeight / 2;
  });
  await page.waitForTimeout(500);

  // 1. Sensitivity slider: 0.5 → 0.95 → 0.3 → 0.5 in steps of 0.05.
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

  // 2. Type filter: EMAIL, PERSON and DATE off, then on again.
  await startWatch(page);
  await page.locator('[data-tour="toolbar-types"]').click();
  const toggles = ["Email", "Person", "Date", "Email", "Person", "Date"];
  for (const name of toggles) {
    await page.locator('[role="menuitemcheckbox"]').filter({ hasText: new RegExp(`^${name}$`) }).click();
    await page.evaluate(() => new Promise((next) => requestAnimationFrame(() => requestAnimationFrame(next))));
  }
  await page.keyboard.press("Escape");
  judge(`type filter (${toggles.length} switches)`, await stopWatch(page));

  // 3. Search for "e", then three steps through the matches.
  await startWatch(page);
  await page.keyboard.press("Control+f");
  const field = page.locator(".tavrin-search-bar__field");
  await field.fill("e");
  await page.getByTestId("search-status").filter({ hasText: " / " }).waitFor();
  const total = await page.getByTestId("search-status").textContent();
  // Wait until every match is painted.
  await page.waitForFunction(
    (count) => (CSS.highlights.get("tavrin-search")?.size ?? 0) + (CSS.highlights.get("tavrin-search-current")?.size ?? 0) >= count,
    Number(total.split(" / ")[1]),
    { timeout: 120_000 },
  );
  for (let i = 0; i < 3; i += 1) await field.press("Enter");
  const search = await stopWatch(page);
  console.log(`search "e": ${total.split(" / ")[1]} matches painted`);
  judge('search for "e"', search, { lines: false });
} finally {
  await browser.close();
  server.close();
  rmSync(outDir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
