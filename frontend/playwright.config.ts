import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";
import { defineConfig } from "@playwright/test";
import type { TavrinOptions } from "./e2e/fixtures/test";

// Debian's Chromium, never a downloaded browser: its headless shell, the
// same engine without the browser's own interface. The whole browser in
// headless mode still runs its tab strip and toolbar pages and a renderer
// for them: over twice the processor time per test, on a machine where the
// journeys already take most of it. It starts at the user's priority (see
// the script).
const chromium = {
  executablePath: fileURLToPath(new URL("./e2e/chromium-without-priority", import.meta.url)),
  args: [
    "--no-sandbox",
    "--disable-gpu",
    // Without it the GPU process composites every frame through SwiftShader,
    // a GPU emulated on the CPU: about a third of the processor time of a
    // run, which a two-core machine waits for. Chromium then composites in
    // software, as it does without a GPU.
    "--disable-software-rasterizer",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
};

// Every screen runs in both settings; between them the projects cover both
// languages and both colour schemes.
export default defineConfig<TavrinOptions>({
  testDir: "./e2e",
  testMatch: "specs/**/*.spec.ts",
  globalSetup: "./e2e/fixtures/globalSetup.ts",
  fullyParallel: true,
  // One worker per core the process may use (two on a two-core machine, as
  // before): a test spends most of its time waiting on the page and the
  // stand-in, so a worker keeps about two thirds of a core busy.
  workers: availableParallelism(),
  retries: 0,
  // A whole application per test on a loaded machine: give page loads and
  // assertions room rather than failing on a busy moment.
  timeout: 60_000,
  expect: { timeout: 10_000 },
  reporter: [["list"]],
  outputDir: "test-results",
  use: {
    launchOptions: chromium,
    // A failed test keeps its trace: each action with the page's DOM before
    // and after it. Not the screencast: encoding a picture of every frame
    // took about a third of the processor time of each passing test.
    trace: { mode: "retain-on-failure", screenshots: false },
    // The stand-in compresses every answer anew, brotli at its highest
    // quality where the browser offers it: seconds of a core for the main
    // script alone, on each page load. gzip costs a fraction of that. (The
    // desktop host serves the page from its own store, compressed when it
    // was built.)
    extraHTTPHeaders: { "Accept-Encoding": "gzip, deflate" },
  },
  projects: [
    { name: "browser-en-light", use: { setting: "browser", language: "en", locale: "en-US", colorScheme: "light" } },
    { name: "browser-de-dark", use: { setting: "browser", language: "de", locale: "de-DE", colorScheme: "dark" } },
    { name: "host-en-dark", use: { setting: "host", language: "en", locale: "en-US", colorScheme: "dark" } },
    { name: "host-de-light", use: { setting: "host", language: "de", locale: "de-DE", colorScheme: "light" } },
  ],
});
