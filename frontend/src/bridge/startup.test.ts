import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authHeaders, setBackendIdentity } from "../api/identity";
import { installFakeHost, refuse, type FakeHost } from "../test/fakeHost";
import {
  BACKEND_POLL_INTERVAL_MS,
  BACKEND_WAIT_LIMIT_MS,
  establishBackendIdentity,
  getBackendFailure,
  onBackendDied,
  signalFrontendBooted,
  waitForBackend,
} from "./startup";

/** The wait's result so far: true, false or "pending". */
function track(promise: Promise<boolean>) {
  const state: { value: boolean | "pending" } = { value: "pending" };
  void promise.then((value) => (state.value = value));
  return state;
}

const HEALTH_JSON = () => new Response('{"status":"ok"}', { status: 200, headers: { "Content-Type": "application/json" } });
// What the host's file server answers at the asset origin for any unknown path.
const BOOT_PAGE_HTML = () => new Response("<!doctype html><html></html>", { status: 200, headers: { "Content-Type": "text/html" } });

let host: FakeHost | null = null;
const fetchMock = vi.fn<typeof fetch>();

beforeEach(() => {
  vi.useFakeTimers();
  fetchMock.mockReset();
  fetchMock.mockRejectedValue(new TypeError("Failed to fetch"));
  vi.stubGlobal("fetch", fetchMock);
});

afterEach(() => {
  host?.remove();
  host = null;
  vi.useRealTimers();
  vi.unstubAllGlobals();
  setBackendIdentity({ token: null, launchId: null });
});

function startingHost(extra: Record<string, unknown> = {}) {
  host = installFakeHost({ get_backend_failure: null, is_backend_ready: false, ...extra });
  return host;
}

describe("waitForBackend", () => {
  it("is ready at once outside the host, without any host call", async () => {
    await expect(waitForBackend()).resolves.toBe(true);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it.each([
    ["engine_import"],
    ["engine_import_timeout"],
    ["some_future_code"],
  ])("fails without subscribing when the failure reason %s is already set", async (reason) => {
    const fake = startingHost({ get_backend_failure: reason });
    await expect(waitForBackend()).resolves.toBe(false);
    expect(fake.commands()).toEqual(["get_backend_failure"]);
    expect(fake.listening()).toEqual([]);
  });

  it("is ready at once when the host already reports readiness", async () => {
    const fake = startingHost({ is_backend_ready: true });
    await expect(waitForBackend()).resolves.toBe(true);
    expect(fake.commands()).toEqual(["get_backend_failure", "is_backend_ready"]);
    expect(fake.listening()).toEqual([]);
  });

  it.each([["get_backend_failure"], ["is_backend_ready"]])(
    "fails at once when the host refuses %s",
    async (command) => {
      startingHost({ [command]: refuse("unmanaged webview origin") });
      await expect(waitForBackend()).resolves.toBe(false);
    },
  );

  it.each([
    ["backend-ready", true],
    ["backend-failed", false],
  ] as const)("settles on the event %s and stops listening", async (event, expected) => {
    const fake = startingHost();
    const wait = track(waitForBackend());
    await vi.advanceTimersByTimeAsync(0);
    expect(fake.listening().sort()).toEqual(["backend-failed", "backend-ready"]);
    fake.emit(event);
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.value).toBe(expected);
    expect(fake.listening()).toEqual([]);
  });

  it("lets the first of two events decide", async () => {
    const fake = startingHost();
    const wait = track(waitForBackend());
    await vi.advanceTimersByTimeAsync(0);
    fake.emit("backend-failed");
    fake.emit("backend-ready");
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.value).toBe(false);
  });

  it("sees readiness that came between the first check and the subscriptions", async () => {
    let asked = 0;
    const fake = startingHost({ is_backend_ready: () => ++asked > 1 });
    const wait = track(waitForBackend());
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.value).toBe(true);
    expect(fake.commands()).toEqual(["get_backend_failure", "is_backend_ready", "is_backend_ready"]);
  });

  it("polls every 2 s, asking the host first and then the health route", async () => {
    const fake = startingHost();
    const wait = track(waitForBackend());
    await vi.advanceTimersByTimeAsync(BACKEND_POLL_INTERVAL_MS - 1);
    expect(fetchMock).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchMock).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(4 * BACKEND_POLL_INTERVAL_MS);
    expect(fetchMock).toHaveBeenCalledTimes(5);
    // One failure check before the race, one per poll.
    expect(fake.commands().filter((c) => c === "get_backend_failure")).toHaveLength(6);
    expect(fetchMock.mock.calls[0]).toEqual(["/api/health"]);
    expect(wait.value).toBe("pending");
  });

  it.each([["engine_import"], ["engine_import_timeout"]])("fails when a poll finds the reason %s", async (reason) => {
    const fake = startingHost();
    // The health route answers too: the host's reason is asked first and wins.
    fetchMock.mockImplementation(async () => HEALTH_JSON());
    let asked = 0;
    fake.answer("get_backend_failure", () => (++asked > 1 ? reason : null));
    const wait = track(waitForBackend());
    await vi.advanceTimersByTimeAsync(BACKEND_POLL_INTERVAL_MS);
    expect(wait.value).toBe(false);
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("is ready when the health route answers JSON, not when it answers the boot page", async () => {
    startingHost();
    fetchMock.mockImplementation(async () => BOOT_PAGE_HTML());
    const wait = track(waitForBackend());
    await vi.advanceTimersByTimeAsync(10 * BACKEND_POLL_INTERVAL_MS);
    expect(wait.value).toBe("pending");
    fetchMock.mockImplementation(async () => new Response("{}", { status: 503 }));
    await vi.advanceTimersByTimeAsync(BACKEND_POLL_INTERVAL_MS);
    expect(wait.value).toBe("pending");
    fetchMock.mockImplementation(async () => HEALTH_JSON());
    await vi.advanceTimersByTimeAsync(BACKEND_POLL_INTERVAL_MS);
    expect(wait.value).toBe(true);
  });

  it("gives up after 180 s and stops polling", async () => {
    const fake = startingHost();
    const wait = track(waitForBackend());
    await vi.advanceTimersByTimeAsync(BACKEND_WAIT_LIMIT_MS - 1);
    expect(wait.value).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(wait.value).toBe(false);
    const polls = fetchMock.mock.calls.length;
    await vi.advanceTimersByTimeAsync(10 * BACKEND_POLL_INTERVAL_MS);
    expect(fetchMock.mock.calls.length).toBe(polls);
    fake.emit("backend-ready");
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.value).toBe(false);
  });

  it("still waits by polling when the host refuses the subscriptions", async () => {
    const fake = startingHost();
    fake.refuseListen("backend-ready");
    fake.refuseListen("backend-failed");
    fetchMock.mockImplementation(async () => HEALTH_JSON());
    const wait = track(waitForBackend());
    await vi.advanceTimersByTimeAsync(BACKEND_POLL_INTERVAL_MS);
    expect(wait.value).toBe(true);
  });

  it("ignores failing polls", async () => {
    const fake = startingHost();
    let polls = 0;
    fake.answer("get_backend_failure", () => {
      polls += 1;
      if (polls > 1) throw "unmanaged webview origin";
      return null;
    });
    const wait = track(waitForBackend());
    await vi.advanceTimersByTimeAsync(5 * BACKEND_POLL_INTERVAL_MS);
    expect(wait.value).toBe("pending");
    fake.emit("backend-ready");
    await vi.advanceTimersByTimeAsync(0);
    expect(wait.value).toBe(true);
  });
});

describe("start-up host calls", () => {
  it("keeps both identity values, or neither when one is refused", async () => {
    vi.useRealTimers();
    const fake = startingHost({ get_api_token: "t".repeat(36), get_launch_identity: "l".repeat(36) });
    await establishBackendIdentity();
    expect(authHeaders()).toEqual({ "X-Tavrin-Token": "t".repeat(36), "X-Tavrin-Launch-Id": "l".repeat(36) });

    fake.answer("get_launch_identity", refuse("unmanaged webview origin"));
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await establishBackendIdentity();
    expect(authHeaders()).toEqual({});
    expect(error).toHaveBeenCalledWith("[platform] Failed to establish the managed backend identity:", "unmanaged webview origin");
  });

  it("does nothing outside the host", async () => {
    vi.useRealTimers();
    await establishBackendIdentity();
    await signalFrontendBooted();
    expect(authHeaders()).toEqual({});
    await expect(getBackendFailure()).resolves.toBeNull();
    const stop = await onBackendDied(() => {});
    expect(() => stop()).not.toThrow();
  });

  it("reads the failure reason, null when the host cannot say", async () => {
    vi.useRealTimers();
    const fake = startingHost({ get_backend_failure: "engine_import" });
    await expect(getBackendFailure()).resolves.toBe("engine_import");
    fake.answer("get_backend_failure", refuse("state unavailable"));
    await expect(getBackendFailure()).resolves.toBeNull();
  });

  it("signals the boot and ignores a refusal", async () => {
    vi.useRealTimers();
    const fake = startingHost({ frontend_booted: refuse("unmanaged webview origin") });
    await expect(signalFrontendBooted()).resolves.toBeUndefined();
    expect(fake.commands()).toEqual(["frontend_booted"]);
  });

  it("calls back on every backend-died until unsubscribed", async () => {
    vi.useRealTimers();
    const fake = startingHost();
    const died = vi.fn();
    const stop = await onBackendDied(died);
    fake.emit("backend-died");
    fake.emit("backend-died");
    stop();
    fake.emit("backend-died");
    expect(died).toHaveBeenCalledTimes(2);
    expect(died).toHaveBeenCalledWith();
  });
});
