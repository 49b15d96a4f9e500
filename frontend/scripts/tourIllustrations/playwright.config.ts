import { defineConfig } from "@playwright/test";

// Renders the tour's page pictures (not a test suite): `npm run tour-illustrations`.
export default defineConfig({
  testDir: ".",
  testMatch: "renderTourIllustrations.ts",
  // The stand-in backend it starts keeps its key in the run's private keyring.
  globalSetup: "../../e2e/fixtures/globalSetup.ts",
  workers: 1,
  timeout: 120_000,
  reporter: [["list"]],
  outputDir: "../../test-results/tour-illustrations",
  use: {
    launchOptions: { executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu", "--font-render-hinting=none"] },
  },
});
