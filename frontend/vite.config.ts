/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

/**
 * The host serves the page under a content-security policy that admits
 * scripts only from the page's origin, so the built page may hold no inline
 * script or style; the build fails rather than ship a page that stays blank.
 */
function noInlineCode(): Plugin {
  return {
    name: "tavrin-no-inline-code",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        const inlineScript = /<script(?![^>]*\ssrc=)[^>]*>/i.exec(html);
        const inlineStyle = /<style[\s>]|\sstyle=/i.exec(html);
        if (inlineScript || inlineStyle) {
          throw new Error(`index.html must not inline code: ${(inlineScript ?? inlineStyle)?.[0]}`);
        }
        return html;
      },
    },
  };
}

/**
 * The entry module applies the saved theme before anything is drawn. A module
 * script does not hold the first frame by itself, so a page reloaded in dark
 * mode could show one light frame; the entry is marked render-blocking.
 */
function renderBlockingEntry(): Plugin {
  return {
    name: "tavrin-render-blocking-entry",
    transformIndexHtml: {
      order: "post",
      handler(html) {
        return html.replace(/<script type="module"(?![^>]*\sblocking=)/, '<script type="module" blocking="render"');
      },
    },
  };
}

export default defineConfig({
  plugins: [react(), noInlineCode(), renderBlockingEntry()],
  build: {
    outDir: "dist",
    // The host embeds every file of dist and hashes every script for its
    // content-security policy, so no script may be inlined into index.html.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    // The contract tests' stand-in backends keep their keys in a private keyring.
    globalSetup: ["./src/test/keyringGlobalSetup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    passWithNoTests: true,
    // Rendering tests wait on real timers; a loaded two-core machine can
    // stretch them past the 5 s default without anything being wrong.
    testTimeout: 20_000,
  },
});
