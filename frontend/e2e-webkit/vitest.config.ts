import { defineConfig } from "vitest/config";

// The WebKitGTK journeys: node tests driving MiniBrowser through WebKitWebDriver
// (see README.md). One file at a time: each runs a whole browser
// and, per test, a whole backend on a machine of two cores.
export default defineConfig({
  test: {
    include: ["e2e-webkit/specs/**/*.spec.ts"],
    environment: "node",
    globalSetup: ["e2e-webkit/fixtures/globalSetup.ts"],
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 60_000,
  },
});
