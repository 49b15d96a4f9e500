import { act, cleanup, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeFetch, jsonResponse } from "../test/fakeFetch";
import { installFakeHost, type FakeHost } from "../test/fakeHost";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast, Toaster: () => null }));

let host: FakeHost | null = null;
let container: HTMLElement;

/** A fresh page life: start-up state lives in modules. */
async function loadBootstrap() {
  vi.resetModules();
  const { bootstrap } = await import("./bootstrap");
  const { authHeaders } = await import("../api/identity");
  return { bootstrap, authHeaders };
}

// The first import compiles the whole application, which takes seconds on a
// busy machine; done once here, it leaves the tests' own imports quick.
beforeAll(async () => {
  await import("./bootstrap");
}, 60_000);

beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  vi.stubGlobal(
    "fetch",
    fakeFetch((request) => {
      if (request.url === "/api/settings") return jsonResponse({ onboarding_tour_version: "2" });
      if (request.url === "/api/models/status") return jsonResponse({ models: {}, total_download_mb: 0 });
      return jsonResponse([]);
    }).fetch,
  );
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  cleanup();
  container.remove();
  host?.remove();
  host = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const contextMenuBlocked = () => !document.body.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));

describe("bootstrap", () => {
  it("renders the application at once outside the host, asking no host anything", async () => {
    const { bootstrap, authHeaders } = await loadBootstrap();
    await act(() => bootstrap(container));
    expect(await screen.findByRole("tab", { name: "Anonymize" })).toBeInTheDocument();
    expect(authHeaders()).toEqual({});
    expect(contextMenuBlocked()).toBe(false);
  });

  it("signals the boot, learns the identity, waits on the start-up screen and follows the host's events", async () => {
    host = installFakeHost({
      frontend_booted: null,
      get_api_token: "t".repeat(36),
      get_launch_identity: "l".repeat(36),
      get_backend_failure: null,
      is_backend_ready: false,
      "plugin:app|version": "1.0.8",
      check_native_update: null,
      get_integration_intent: null,
    });
    // The boot page's health route answers with the boot page, never JSON.
    vi.stubGlobal("fetch", fakeFetch(() => new Response("<!doctype html>", { status: 200 })).fetch);
    const { bootstrap, authHeaders } = await loadBootstrap();
    void bootstrap(container);
    await screen.findByTestId("startup-screen");
    expect(host.commands().slice(0, 3)).toEqual(["frontend_booted", "get_api_token", "get_launch_identity"]);
    expect(authHeaders()).toEqual({ "X-Tavrin-Token": "t".repeat(36), "X-Tavrin-Launch-Id": "l".repeat(36) });
    expect(screen.getByTestId("startup-screen").dataset.state).toBe("starting");
    expect(contextMenuBlocked()).toBe(true);

    await vi.waitFor(() => expect(host!.listening()).toContain("backend-died"));
    act(() => host!.emit("backend-died"));
    expect(screen.getByTestId("startup-screen").dataset.state).toBe("died");

    // The wait, still running, has the last word.
    host.answer("get_backend_failure", "engine_import");
    act(() => host!.emit("backend-failed"));
    await vi.waitFor(() => expect(screen.getByTestId("startup-screen").dataset.state).toBe("failed"));
  });
});
