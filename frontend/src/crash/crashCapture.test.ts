import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeFetch, jsonBody, jsonResponse } from "../test/fakeFetch";

const ORIGIN = window.location.origin;

/** Crash capture keeps its counters for the page life: every test gets a fresh page. */
async function freshPage() {
  vi.resetModules();
  const capture = await import("./crashCapture");
  const { useSettingsStore } = await import("../stores/settingsStore");
  return { ...capture, useSettingsStore };
}

function errorAt(file: string, line: number, name = "render"): Error {
  const error = new Error("boom");
  error.stack = `Error: boom\n    at ${name} (${file}:${line}:5)\n    at main (${ORIGIN}/assets/index.js:1:1)`;
  return error;
}

let fetchStub: ReturnType<typeof fakeFetch>;

beforeEach(() => {
  fetchStub = fakeFetch(() => jsonResponse({ queued: true }));
  vi.stubGlobal("fetch", fetchStub.fetch);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const posted = () =>
  fetchStub.requests.filter((r) => r.url === "/api/crash-reports" && r.method === "POST").map((r) => jsonBody(r));

describe("parseStack", () => {
  it("reads both engines' line forms and skips everything else", async () => {
    const { parseStack } = await freshPage();
    const stack = [
      "TypeError: x is undefined",
      `    at render (${ORIGIN}/assets/app.js:10:5)`,
      `    at ${ORIGIN}/assets/app.js:11:6`,
      "    at Array.map (<anonymous>)",
      "    at <anonymous>:3:9",
      `    at async Promise.all (https://cdn.example/lib.js?v=2:7:1)`,
      `render@${ORIGIN}/assets/app.js:20:3`,
      `@${ORIGIN}//assets/chunk.js#frag:21:4`,
      "anonymous@debugger eval code:1:1",
      "   not a frame at all",
    ].join("\n");
    expect(parseStack(stack)).toEqual([
      { file: "assets/app.js", line: 10, function: "render" },
      { file: "assets/app.js", line: 11, function: "<anonymous>" },
      { file: "<anonymous>", line: 3, function: "<anonymous>" },
      { file: "<external>", line: 7, function: "async Promise.all" },
      { file: "assets/app.js", line: 20, function: "render" },
      { file: "assets/chunk.js", line: 21, function: "<anonymous>" },
      { file: "debugger eval code", line: 1, function: "anonymous" },
    ]);
  });

  it.each([
    [`${ORIGIN}/`, "<unknown>"],
    [`${ORIGIN}/src/main.tsx?t=1`, "src/main.tsx"],
    ["https://other.example/assets/app.js", "<external>"],
    ["///assets/a.js", "assets/a.js"],
    ["/", "<unknown>"],
    ["weird://x", "<external>"],
    ["<anonymous>", "<anonymous>"],
    ["x".repeat(64), "x".repeat(64)],
    ["x".repeat(65), "<external>"],
  ])("normalizes the file %j", async (file, expected) => {
    const { normalizeFrameFile } = await freshPage();
    expect(normalizeFrameFile(file)).toBe(expected);
  });

  it("keeps at most 40 frames and cuts long files and names", async () => {
    const { parseStack } = await freshPage();
    const lines = Array.from({ length: 60 }, (_, i) => `    at f${i} (${ORIGIN}/a.js:${i + 1}:1)`);
    expect(parseStack(lines.join("\n"))).toHaveLength(40);
    const [frame] = parseStack(`    at ${"n".repeat(300)} (${ORIGIN}/${"p".repeat(300)}.js:1:1)`);
    expect(frame!.function).toHaveLength(128);
    expect(frame!.file).toHaveLength(256);
    expect(parseStack("")).toEqual([]);
    expect(parseStack(undefined)).toEqual([]);
  });
});

describe("captureError", () => {
  it("holds reports until the settings load, then sends them in order when reporting is on", async () => {
    const { captureError, useSettingsStore } = await freshPage();
    captureError(errorAt(`${ORIGIN}/assets/a.js`, 1));
    captureError(errorAt(`${ORIGIN}/assets/a.js`, 2));
    captureError(Object.assign(new Error("no stack"), { stack: undefined }));
    expect(posted()).toEqual([]);
    useSettingsStore.setState({ crashReportingAvailable: true, crashReportingEnabled: true });
    expect(posted()).toEqual([]);
    useSettingsStore.setState({ isLoaded: true });
    expect(posted().map((body) => (body as { frames: Array<{ line: number }> }).frames[0]?.line ?? 0)).toEqual([1, 2, 0]);
    expect(posted()[0]).toEqual({
      frames: [
        { file: "assets/a.js", line: 1, function: "render" },
        { file: "assets/index.js", line: 1, function: "main" },
      ],
    });
    expect(posted()[2]).toEqual({ frames: [] });
  });

  it("drops held reports when the settings load with reporting off or unavailable", async () => {
    const { captureError, useSettingsStore } = await freshPage();
    captureError(errorAt(`${ORIGIN}/a.js`, 1));
    useSettingsStore.setState({ isLoaded: true, crashReportingAvailable: true, crashReportingEnabled: false });
    captureError(errorAt(`${ORIGIN}/a.js`, 2));
    useSettingsStore.setState({ crashReportingEnabled: true });
    captureError(errorAt(`${ORIGIN}/a.js`, 3));
    expect(posted()).toHaveLength(1);
  });

  it("reports each top location once, three per page life, and nothing that is not the application's", async () => {
    const { captureError, useSettingsStore } = await freshPage();
    useSettingsStore.setState({ isLoaded: true, crashReportingAvailable: true, crashReportingEnabled: true });
    captureError("a plain text");
    captureError({ message: "not an error object" });
    captureError(errorAt("https://extension.example/inject.js", 1));
    captureError(errorAt(`${ORIGIN}/a.js`, 1));
    captureError(errorAt(`${ORIGIN}/a.js`, 1, "otherName"));
    captureError(errorAt(`${ORIGIN}/a.js`, 2));
    captureError(errorAt(`${ORIGIN}/b.js`, 2));
    captureError(errorAt(`${ORIGIN}/c.js`, 3));
    expect(posted().map((b) => (b as { frames: Array<{ file: string; line: number }> }).frames[0])).toEqual([
      { file: "a.js", line: 1, function: "render" },
      { file: "a.js", line: 2, function: "render" },
      { file: "b.js", line: 2, function: "render" },
    ]);
  });

  it("counts reports dropped because reporting is off against the limit", async () => {
    const { captureError, useSettingsStore } = await freshPage();
    useSettingsStore.setState({ isLoaded: true, crashReportingAvailable: true, crashReportingEnabled: false });
    for (const line of [1, 2, 3]) captureError(errorAt(`${ORIGIN}/a.js`, line));
    useSettingsStore.setState({ crashReportingEnabled: true });
    captureError(errorAt(`${ORIGIN}/a.js`, 4));
    expect(posted()).toEqual([]);
  });

  it("keeps at most three reports waiting and ignores a failing post", async () => {
    const { sendCrashReport, useSettingsStore } = await freshPage();
    fetchStub = fakeFetch(() => {
      throw new TypeError("Failed to fetch");
    });
    vi.stubGlobal("fetch", fetchStub.fetch);
    for (const line of [1, 2, 3, 4]) sendCrashReport({ frames: [{ file: "a.js", line, function: "f" }] });
    useSettingsStore.setState({ isLoaded: true, crashReportingAvailable: true, crashReportingEnabled: true });
    await Promise.resolve();
    expect(fetchStub.requests.map((r) => (jsonBody(r) as { frames: Array<{ line: number }> }).frames[0]!.line)).toEqual([1, 2, 3]);
  });

  it("captures the window's error and unhandledrejection events once installed", async () => {
    const { installCrashCapture, useSettingsStore } = await freshPage();
    useSettingsStore.setState({ isLoaded: true, crashReportingAvailable: true, crashReportingEnabled: true });
    installCrashCapture();
    installCrashCapture();
    window.dispatchEvent(new ErrorEvent("error", { error: errorAt(`${ORIGIN}/e.js`, 5) }));
    const rejection = new Event("unhandledrejection") as Event & { reason?: unknown };
    rejection.reason = errorAt(`${ORIGIN}/r.js`, 6);
    window.dispatchEvent(rejection);
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    expect(posted().map((b) => (b as { frames: Array<{ file: string }> }).frames[0]!.file)).toEqual(["e.js", "r.js"]);
  });
});
