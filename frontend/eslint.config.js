import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

/** The folders that hold views, and the shell's notices. */
const VIEW_FOLDERS = ["workspace", "shell", "ui", "notices", "settings", "deanonymize", "models", "tour", "safety"];

// Modules below the views (the backend client, the domain rules, the stores
// and the host bridge) never reach for React or a UI library, so they stay
// usable from tests, start-up code and each other without a renderer.
const VIEW_LIBRARIES = {
  paths: [
    { name: "react", message: "Only views and hooks import React." },
    { name: "react-dom", message: "Only views and hooks import React." },
    { name: "react-i18next", message: "Use the i18n instance from src/i18n outside views." },
    { name: "sonner", message: "Raise notices from views, or through a callback." },
    { name: "lucide-react", message: "Icons belong to views." },
  ],
  patterns: [
    { group: ["react-dom/*", "@radix-ui/*"], message: "UI primitives belong to views." },
    // Nor do they reach up into the folders of views and of the shell's
    // notices by path: a view or a toast they need is handed to them (a
    // notifier connected at start-up, as workspaceLinks.ts and
    // bridge/bridgeNotices.ts do).
    {
      group: VIEW_FOLDERS.flatMap((folder) => [`../${folder}`, `../${folder}/**`, `../../${folder}/**`]),
      message: "Views and notices sit above this layer; pass what it needs in.",
    },
  ],
};

export default tseslint.config(
  { ignores: ["dist", "node_modules", "test-results", "playwright-report"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_" }],
    },
  },
  {
    files: ["src/{api,domain,stores,bridge}/**/*.ts", "src/theme/*.ts"],
    ignores: ["**/*.test.ts"],
    rules: { "no-restricted-imports": ["error", VIEW_LIBRARIES] },
  },
);
