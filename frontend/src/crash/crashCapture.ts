// Reports the frontend's own unexpected errors to the backend's crash-report
// queue when the user has switched crash reporting on. A report is nothing
// but a cleaned stack: locations inside the application's own files, short
// names that are no address, and a marker in place of everything else.
import { backendApi } from "../api/backendApi";
import type { CrashReportFrame, FrontendCrashReport } from "../api/crashReports";
import { isErrorObject } from "../api/ApiError";
import { useSettingsStore } from "../stores/settingsStore";

export const MAX_FRAMES = 40;
export const MAX_FILE_LENGTH = 256;
export const MAX_FUNCTION_LENGTH = 128;
/** A file text that is not an address is kept only up to this length. */
export const MAX_BARE_NAME_LENGTH = 64;
/** Reports handed on per page life, and reports waiting for the settings. */
export const MAX_REPORTS = 3;

const CHROMIUM_FRAME = /^\s*at\s+(?:(.+?)\s+\()?([^()]+?):(\d+):(\d+)\)?\s*$/;
const FIREFOX_FRAME = /^(.*?)@(.+?):(\d+):(\d+)\s*$/;

const UNKNOWN_FILE = "<unknown>";
const EXTERNAL_FILE = "<external>";
const ANONYMOUS_FUNCTION = "<anonymous>";

/** The `file` of a frame: a path inside this origin, "<unknown>", "<external>", or a short name. */
export function normalizeFrameFile(text: string, pageOrigin: string = window.location.origin): string {
  let url: URL | null = null;
  try {
    url = new URL(text);
  } catch {
    // Not an absolute address.
  }
  if (url) {
    if (url.origin !== pageOrigin) return EXTERNAL_FILE;
    return url.pathname.replace(/^\/+/, "") || UNKNOWN_FILE;
  }
  if (text.startsWith("/")) return text.replace(/^\/+/, "") || UNKNOWN_FILE;
  if (text.includes("://")) return EXTERNAL_FILE;
  return text.length <= MAX_BARE_NAME_LENGTH ? text : EXTERNAL_FILE;
}

/** The frames of a stack text, innermost first, in either engine's line form. */
export function parseStack(stack: string | null | undefined, pageOrigin?: string): CrashReportFrame[] {
  const frames: CrashReportFrame[] = [];
  if (!stack) return frames;
  for (const line of stack.split("\n")) {
    if (frames.length >= MAX_FRAMES) break;
    const match = CHROMIUM_FRAME.exec(line) ?? FIREFOX_FRAME.exec(line);
    if (!match) continue;
    const [, functionName, file, lineNumber] = match;
    const parsedLine = Number.parseInt(lineNumber!, 10);
    frames.push({
      file: normalizeFrameFile(file!.trim(), pageOrigin).slice(0, MAX_FILE_LENGTH),
      line: Number.isNaN(parsedLine) ? 0 : parsedLine,
      function: (functionName?.trim() || ANONYMOUS_FUNCTION).slice(0, MAX_FUNCTION_LENGTH),
    });
  }
  return frames;
}

// One set per page life: a reload starts afresh.
let installed = false;
let busy = false;
let capturedCount = 0;
const seenSignatures = new Set<string>();
const queue: FrontendCrashReport[] = [];
let flushSubscribed = false;

/** Puts the two window handlers in place; a second call does nothing. */
export function installCrashCapture(): void {
  if (installed || typeof window === "undefined") return;
  installed = true;
  window.addEventListener("error", (event) => captureError(event.error));
  window.addEventListener("unhandledrejection", (event) => captureError(event.reason));
}

/** Reports an error object once per top location, at most three per page life. Never fails. */
export function captureError(value: unknown): void {
  if (busy) return;
  busy = true;
  try {
    if (!isErrorObject(value) || capturedCount >= MAX_REPORTS) return;
    const frames = parseStack(value.stack);
    const top = frames[0];
    // An error raised in someone else's code is not the application's.
    if (top && top.file === EXTERNAL_FILE) return;
    const signature = top ? `${top.file}:${top.line}` : ":0";
    if (seenSignatures.has(signature)) return;
    seenSignatures.add(signature);
    capturedCount += 1;
    sendCrashReport({ frames });
  } catch {
    // Crash capture never raises an error of its own.
  } finally {
    busy = false;
  }
}

function post(report: FrontendCrashReport): void {
  backendApi.crashReports.enqueue(report).catch(() => {});
}

function reportingOn(state: { crashReportingAvailable: boolean; crashReportingEnabled: boolean }): boolean {
  return state.crashReportingAvailable && state.crashReportingEnabled;
}

/** Sends a report now, or once the settings say whether the user wants reports. */
export function sendCrashReport(report: FrontendCrashReport): void {
  const state = useSettingsStore.getState();
  if (!state.isLoaded) {
    if (queue.length < MAX_REPORTS) queue.push(report);
    flushQueuedCrashReports();
    return;
  }
  if (reportingOn(state)) post(report);
}

/** Releases the waiting reports on the first settings change that has them loaded. */
export function flushQueuedCrashReports(): void {
  if (flushSubscribed) return;
  flushSubscribed = true;
  const unsubscribe = useSettingsStore.subscribe((state) => {
    if (!state.isLoaded) return;
    unsubscribe();
    const waiting = queue.splice(0);
    if (reportingOn(state)) waiting.forEach(post);
  });
}
