#!/usr/bin/env node
// Bundle report of the frontend: what the page must load before it can draw
// (the entry script, the modules it preloads and the stylesheets) and what is
// left for later (chunks loaded on demand), raw and gzip-compressed.
//
//   node bench/frontend-bundle-report.mjs            # builds first
//   node bench/frontend-bundle-report.mjs --no-build # reports frontend/dist as it is
//
// Exits with 1 when the initial JavaScript exceeds its budget.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const INITIAL_JS_BUDGET_GZIP = 250 * 1024;

const frontend = resolve(dirname(fileURLToPath(import.meta.url)), "..", "frontend");
const dist = join(frontend, "dist");

if (!process.argv.includes("--no-build")) {
  execFileSync("npm", ["run", "build"], { cwd: frontend, stdio: ["ignore", "ignore", "inherit"] });
}

const html = readFileSync(join(dist, "index.html"), "utf8");
const attr = (tag, name) => new RegExp(`\\s${name}="([^"]+)"`).exec(tag)?.[1];
const tags = (name) => html.match(new RegExp(`<${name}\\b[^>]*>`, "g")) ?? [];

const initialScripts = [
  ...tags("script").map((tag) => attr(tag, "src")),
  ...tags("link")
    .filter((tag) => attr(tag, "rel") === "modulepreload")
    .map((tag) => attr(tag, "href")),
].filter(Boolean);
const stylesheets = tags("link")
  .filter((tag) => attr(tag, "rel") === "stylesheet")
  .map((tag) => attr(tag, "href"));

const inlineScripts = tags("script").filter((tag) => !attr(tag, "src"));
if (inlineScripts.length > 0) {
  console.error(`index.html holds ${inlineScripts.length} inline script(s); the host's policy refuses them.`);
  process.exit(1);
}

function sizes(path) {
  const bytes = readFileSync(join(dist, path.replace(/^\//, "")));
  return { path, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
}

const kb = (n) => `${(n / 1024).toFixed(1).padStart(8)} KB`;
function table(title, rows) {
  console.log(`\n${title}`);
  for (const row of rows) console.log(`  ${kb(row.raw)} raw ${kb(row.gzip)} gzip  ${row.path}`);
  const total = rows.reduce((sum, row) => ({ raw: sum.raw + row.raw, gzip: sum.gzip + row.gzip }), { raw: 0, gzip: 0 });
  console.log(`  ${kb(total.raw)} raw ${kb(total.gzip)} gzip  total`);
  return total;
}

const initial = table("Initial JavaScript (entry and preloaded modules)", initialScripts.map(sizes));
table("Initial stylesheets", stylesheets.map(sizes));
const initialSet = new Set(initialScripts.map((path) => path.replace(/^\//, "")));
const lazy = readdirSync(join(dist, "assets"))
  .filter((name) => name.endsWith(".js") && !initialSet.has(`assets/${name}`))
  .map((name) => sizes(`/assets/${name}`));
table("Loaded on demand", lazy);

const verdict = initial.gzip <= INITIAL_JS_BUDGET_GZIP ? "within" : "OVER";
console.log(`\nInitial JavaScript: ${kb(initial.gzip).trim()} gzip, ${verdict} the ${INITIAL_JS_BUDGET_GZIP / 1024} KB budget.`);
process.exit(verdict === "within" ? 0 : 1);
