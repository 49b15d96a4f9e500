import { act, cleanup, screen } from "@testing-library/react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authHeaders, setBackendIdentity } from "../api/identity";
import { useUIStore } from "../stores/uiStore";
import { workspaceLinks } from "../stores/workspaceLinks";
import { fakeFetch, jsonResponse } from "../test/fakeFetch";
import { fakeToast } from "../test/fakeToast";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { bootstrap } from "./bootstrap";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast, Toaster: () => null }));

let host: FakeHost | null = null;
let container: HTMLElement;
// The application stays mounted until its root is unmounted; left mounted,
// its timers would run after the test environment is gone.
let started: Promise<Root> | null = null;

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

afterEach(async () => {
  const root = await started;
  act(() => root?.unmount());
  started = null;
  cleanup();
  container.remove();
  host?.remove();
  host = null;
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setBackendIdentity({ token: null, launchId: null });
});

const contextMenuBlocked = () => !document.body.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));

describe("bootstrap", () => {
  it("renders the application at once outside the host, asking no host anything", async () => {
    started = bootstrap(container);
    await act(() => started);
    expect(await screen.findByRole("tab", { name: "Anonymize" })).toBeInTheDocument();
    expect(authHeaders()).toEqual({});
    expect(contextMenuBlocked()).toBe(false);

    // The workspace stores reach the shell's flag, confirmation and toasts.
    useUIStore.getState().markCopiedForLLM();
    workspaceLinks().resetRoundTrip();
    expect(useUIStore.getState().hasCopiedForLLM).toBe(false);
    workspaceLinks().showInfoToast("Detection cancelled");
    expect(fakeToast.calls).toEqual([{ kind: "info", text: "Detection cancelled", options: {} }]);
    vi.spyOn(window, "confirm").mockReturnValue(false);
    await expect(workspaceLinks().showConfirmation("Leave?")).resolves.toBe(false);
    expect(window.confirm).toHaveBeenCalledWith("Leave?");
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
    started = bootstrap(container);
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
