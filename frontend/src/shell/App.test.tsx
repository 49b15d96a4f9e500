import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { getAppVersion } from "../bridge/updates";
import { i18n } from "../i18n/i18n";
import { useDocumentStore } from "../stores/documentStore";
import { useProjectStore } from "../stores/projectStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useUIStore } from "../stores/uiStore";
import { fakeFetch, jsonBody, jsonResponse, type SeenRequest } from "../test/fakeFetch";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { fakeToast } from "../test/fakeToast";
import { useTourStore } from "../tour/tourStore";
import { App, MODEL_STATUS_WAIT_MS } from "./App";
import type { BackendState } from "./StartupScreen";

vi.mock("sonner", async () => ({
  toast: (await import("../test/fakeToast")).fakeToast.toast,
  Toaster: () => null,
}));

const SETTINGS = {
  ui_language: "en",
  onboarding_completed: "true",
  onboarding_tour_version: "2",
  key_backup_done: "true",
  crash_reporting_enabled: "false",
  crash_hint_shown: "true",
  crash_reporting_available: true,
};

interface Backend {
  settings?: Record<string, unknown> | null;
  models?: unknown;
  security?: unknown;
  projects?: () => Response | Promise<Response>;
}

const ALL_MODELS = { models: { a: { downloaded: true, model_type: "ocr", size_mb: 10 } }, total_download_mb: 0 };
const MISSING_MODEL = { models: { a: { downloaded: false, model_type: "ocr", size_mb: 10 } }, total_download_mb: 10 };

/** A backend for the root's first loads; null for a route makes it fail. */
function backend({
  settings = SETTINGS,
  models = ALL_MODELS,
  security = { has_key: true, key_recovery_needed: false },
  projects = () => jsonResponse([]),
}: Backend = {}) {
  let record = settings ? { ...settings } : null;
  const stub = fakeFetch((request: SeenRequest) => {
    const path = request.url;
    if (path === "/api/settings") {
      if (!record) return jsonResponse({ detail: "down" }, 500);
      if (request.method === "PUT") record = { ...record, ...(jsonBody(request) as object) };
      return jsonResponse(record);
    }
    if (path === "/api/models/status") return models === null ? jsonResponse({ detail: "x" }, 503) : jsonResponse(models);
    if (path === "/api/security/status") return security === null ? jsonResponse({ detail: "x" }, 500) : jsonResponse(security);
    if (path === "/api/security/key") return jsonResponse({ key_base64: "S0VZ" });
    if (path === "/api/projects") return projects();
    return jsonResponse({ detail: "not found" }, 404);
  });
  vi.stubGlobal("fetch", stub.fetch);
  return stub;
}

const settingsInitial = useSettingsStore.getState();
const projectsInitial = useProjectStore.getState();
const documentInitial = useDocumentStore.getState();
const uiInitial = useUIStore.getState();
const tourInitial = useTourStore.getState();
const startTour = vi.fn();
let host: FakeHost | null = null;

beforeEach(() => {
  fakeToast.reset();
  startTour.mockReset();
  useTourStore.setState({ running: false, start: startTour });
});

afterEach(async () => {
  cleanup();
  host?.remove();
  host = null;
  useSettingsStore.setState(settingsInitial, true);
  useProjectStore.setState(projectsInitial, true);
  useDocumentStore.setState(documentInitial, true);
  useUIStore.setState(uiInitial, true);
  useTourStore.setState(tourInitial, true);
  vi.unstubAllGlobals();
  localStorage.clear();
  await i18n.changeLanguage("en");
});

function renderApp(state?: BackendState) {
  return render(<App backendState={state} />);
}

const requested = (stub: ReturnType<typeof fakeFetch>, url: string, method = "GET") =>
  stub.requests.filter((r) => r.url === url && r.method === method);

describe("what the root shows", () => {
  it.each(["starting", "failed", "died"] as const)("shows the start-up screen while the backend is %s, and loads nothing", async (state) => {
    host = installFakeHost({ get_backend_failure: null });
    const stub = backend();
    renderApp(state);
    expect(screen.getByTestId("startup-screen").dataset.state).toBe(state);
    await act(async () => {});
    expect(stub.requests).toEqual([]);
  });

  it("keeps the window blank until the settings are loaded, then shows the frame", async () => {
    backend();
    renderApp("ready");
    expect(screen.getByTestId("blank-screen")).toBeInTheDocument();
    expect(await screen.findByRole("tab", { name: "Anonymize" })).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 1, name: "Tavrin" })).toBeInTheDocument();
    expect(screen.getByTestId("anonymize-workspace")).toBeInTheDocument();
  });

  it("counts a missing state as ready, and failed settings as loaded", async () => {
    const stub = backend({ settings: null });
    renderApp();
    expect(await screen.findByRole("tab", { name: "Settings" })).toBeInTheDocument();
    expect(requested(stub, "/api/settings")).toHaveLength(1);
  });

  it("stays blank while the models' status is unknown, never flashing the download screen", async () => {
    let answerModels: (r: Response) => void = () => {};
    const stub = backend();
    vi.stubGlobal("fetch", async (input: RequestInfo | URL, init?: RequestInit) =>
      String(input) === "/api/models/status"
        ? new Promise<Response>((resolve) => (answerModels = resolve))
        : stub.fetch(input, init),
    );
    // The screen's module is loaded already, so it would show at once.
    await import("../models/ModelDownloadProgress");
    renderApp("ready");
    await waitFor(() => expect(useSettingsStore.getState().isLoaded).toBe(true));
    for (let i = 0; i < 5; i += 1) await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    expect(screen.getByTestId("blank-screen")).toBeInTheDocument();
    expect(screen.queryByTestId("model-download")).toBeNull();
    answerModels(jsonResponse(ALL_MODELS));
    expect(await screen.findByRole("tab", { name: "Anonymize" })).toBeInTheDocument();
    expect(screen.queryByTestId("model-download")).toBeNull();
  });

  it("shows the download screen's waiting state when the models' status does not answer in time", async () => {
    const stub = backend();
    vi.stubGlobal("fetch", async (input: RequestInfo | URL, init?: RequestInit) =>
      String(input) === "/api/models/status" ? new Promise<Response>(() => {}) : stub.fetch(input, init),
    );
    renderApp("ready");
    await waitFor(() => expect(useSettingsStore.getState().isLoaded).toBe(true));
    expect(screen.getByTestId("blank-screen")).toBeInTheDocument();
    const screenShown = await screen.findByTestId("model-download", {}, { timeout: MODEL_STATUS_WAIT_MS + 10_000 });
    expect(within(screenShown).getByRole("status")).toBeInTheDocument();
  });

  it("shows the model download screen while a model is missing, and the frame once it hands over", async () => {
    backend({ models: MISSING_MODEL });
    renderApp("ready");
    expect(await screen.findByTestId("model-download")).toBeInTheDocument();
    fireEvent.click(await screen.findByRole("button", { name: "Skip for now" }));
    expect(await screen.findByRole("tab", { name: "Anonymize" })).toBeInTheDocument();
  });

  it.each([
    ["a failed status request", null],
    ["an answer without models", { total_download_mb: 3 }],
    ["an empty model list", { models: {}, total_download_mb: 0 }],
  ])("opens the model gate on %s", async (_, models) => {
    backend({ models });
    renderApp("ready");
    expect(await screen.findByRole("tab", { name: "Anonymize" })).toBeInTheDocument();
  });

  it("shows the model screen once for a re-download request, and removes the request", async () => {
    localStorage.setItem("tavrin_redownload_models", "true");
    backend();
    renderApp("ready");
    expect(await screen.findByTestId("model-download")).toBeInTheDocument();
    expect(localStorage.getItem("tavrin_redownload_models")).toBeNull();
  });

  it("replaces the running application with the died screen", async () => {
    host = installFakeHost({ get_backend_failure: null, "plugin:app|version": "1.0.8" });
    backend();
    const view = renderApp("ready");
    expect(await screen.findByRole("tab", { name: "Anonymize" })).toBeInTheDocument();
    view.rerender(<App backendState="died" />);
    expect(screen.getByTestId("startup-screen").dataset.state).toBe("died");
    expect(screen.queryByRole("tab")).toBeNull();
  });
});

describe("the frame", () => {
  // A tab's code loads on its first selection; on a busy machine compiling
  // it takes longer than any wait for the tab, so it is loaded up front.
  beforeAll(async () => {
    await Promise.all([import("../deanonymize/DeAnonymizeTab"), import("../settings/SettingsTab")]);
  }, 120_000);

  it("shows the version, switches tabs and keeps only the active tab's content", async () => {
    backend();
    renderApp("ready");
    // The version is asked once per page life (see the bridge's own tests for the host's answer).
    expect(await screen.findByTestId("app-version")).toHaveTextContent(`v${await getAppVersion()}`);
    const deanonymize = screen.getByRole("tab", { name: "De-Anonymize" });
    expect(deanonymize.dataset.tour).toBe("tab-deanonymize");
    fireEvent.mouseDown(deanonymize);
    const loading = { timeout: 10_000 };
    expect(await screen.findByTestId("deanonymize-tab", {}, loading)).toBeInTheDocument();
    expect(screen.queryByTestId("anonymize-workspace")).toBeNull();
    expect(useUIStore.getState().activeTab).toBe("deanonymize");
    act(() => useUIStore.getState().setActiveTab("settings"));
    expect(await screen.findByTestId("settings-tab", {}, loading)).toBeInTheDocument();
    expect(screen.queryByTestId("deanonymize-tab")).toBeNull();
  });

  it("starts the guided tour from the help button", async () => {
    localStorage.setItem("tavrin_tour_version", "2");
    backend();
    renderApp("ready");
    fireEvent.click(await screen.findByRole("button", { name: "Guided tour" }));
    expect(startTour).toHaveBeenCalledTimes(1);
  });

  it("speaks the language of the settings", async () => {
    backend({ settings: { ...SETTINGS, ui_language: "de" } });
    renderApp("ready");
    expect(await screen.findByRole("tab", { name: "Anonymisieren" })).toBeInTheDocument();
  });
});

describe("once per page life", () => {
  it("loads settings once and starts the update check with the settings' language", async () => {
    host = installFakeHost({ check_native_update: null });
    const stub = backend({ settings: { ...SETTINGS, ui_language: "de" } });
    const view = renderApp("ready");
    await screen.findByRole("tab", { name: "Anonymisieren" });
    view.rerender(<App backendState="ready" />);
    await act(async () => {});
    expect(requested(stub, "/api/settings")).toHaveLength(1);
    expect(requested(stub, "/api/projects")).toHaveLength(1);
    expect(requested(stub, "/api/models/status")).toHaveLength(1);
    expect(host.calls.filter((c) => c.command === "check_native_update")).toEqual([
      { command: "check_native_update", args: { language: "de" } },
    ]);
  });

  it("shows the update toast once the models are ready and the tour has ended, and then no reminder", async () => {
    host = installFakeHost({ check_native_update: { version: "2.0.0", notes: "New" } });
    useTourStore.setState({ running: true });
    backend({ models: MISSING_MODEL, settings: { ...SETTINGS, key_backup_done: "false", crash_hint_shown: "false" } });
    renderApp("ready");
    fireEvent.click(await screen.findByRole("button", { name: "Skip for now" }));
    await screen.findByRole("tab", { name: "Anonymize" });
    expect(fakeToast.calls).toEqual([]);
    act(() => useTourStore.setState({ running: false }));
    await waitFor(() => expect(fakeToast.calls.map((c) => c.text)).toEqual(["A new version of Tavrin is available (v2.0.0)."]));
    await act(async () => {});
    expect(fakeToast.calls).toHaveLength(1);
  });

  it("reminds of the key backup inside the host, and its action saves the key and remembers it", async () => {
    host = installFakeHost({
      check_native_update: null,
      pick_export_path: "/home/u/tavrin-encryption-key.txt",
      write_export_file: ({ path }: Record<string, unknown>) => path,
    });
    const stub = backend({ settings: { ...SETTINGS, key_backup_done: "false", crash_hint_shown: "false" } });
    renderApp("ready");
    await waitFor(() => expect(fakeToast.calls).toHaveLength(1));
    const [nudge] = fakeToast.calls;
    expect(nudge).toMatchObject({ kind: "info", options: { duration: 15_000 } });
    expect(nudge!.text).toBe(i18n.t("keyBackup.nudge"));
    nudge!.options.action!.onClick();
    await waitFor(() => expect(fakeToast.calls.at(-1)).toMatchObject({ kind: "success", text: "Encryption key saved" }));
    expect(host.calls.find((c) => c.command === "pick_export_path")?.args).toEqual({ filename: "tavrin-encryption-key.txt" });
    expect(host.calls.find((c) => c.command === "write_export_file")?.args).toEqual({
      path: "/home/u/tavrin-encryption-key.txt",
      contentsBase64: btoa("S0VZ"),
    });
    expect(requested(stub, "/api/settings", "PUT").map(jsonBody)).toEqual([{ key_backup_done: "true" }]);
  });

  it("ends the key backup silently when the dialog is cancelled, and shows Error when the key cannot be read", async () => {
    host = installFakeHost({ check_native_update: null, pick_export_path: null });
    const stub = backend({ settings: { ...SETTINGS, key_backup_done: "false" } });
    renderApp("ready");
    await waitFor(() => expect(fakeToast.calls).toHaveLength(1));
    fakeToast.calls[0]!.options.action!.onClick();
    await act(async () => {});
    expect(fakeToast.calls).toHaveLength(1);
    expect(requested(stub, "/api/security/key")).toHaveLength(0);

    host.answer("pick_export_path", "/k.txt");
    vi.stubGlobal("fetch", fakeFetch(() => jsonResponse({ detail: "locked" }, 423)).fetch);
    fakeToast.calls[0]!.options.action!.onClick();
    await waitFor(() => expect(fakeToast.calls.at(-1)).toMatchObject({ kind: "error", text: "Error" }));
  });

  it.each([
    ["outside the host", false, { has_key: true, key_recovery_needed: false }],
    ["when the security status fails", true, null],
    ["when no key exists", true, { has_key: false, key_recovery_needed: false }],
    ["while the key must be restored", true, { has_key: true, key_recovery_needed: true }],
  ])("reminds of crash reports instead of the key %s", async (_, inHost, security) => {
    if (inHost) host = installFakeHost({ check_native_update: null });
    const stub = backend({ security, settings: { ...SETTINGS, key_backup_done: "false", crash_hint_shown: "false" } });
    renderApp("ready");
    await waitFor(() => expect(fakeToast.calls).toHaveLength(1));
    expect(fakeToast.calls[0]!.text).toBe(i18n.t("crashReports.nudge"));
    expect(requested(stub, "/api/settings", "PUT").map(jsonBody)).toEqual([{ crash_hint_shown: "true" }]);
    act(() => fakeToast.calls[0]!.options.action!.onClick());
    expect(useUIStore.getState().activeTab).toBe("settings");
    // The settings tab takes the request: it opens on the privacy group and clears it.
    const privacy = await screen.findByRole("button", { current: true }, { timeout: 10_000 });
    expect(privacy).toHaveTextContent("Data & Privacy");
    expect(useUIStore.getState().settingsGroup).toBeNull();
  });

  it.each([
    ["onboarding is not completed", { onboarding_completed: "false" }],
    ["the hint was shown before", { crash_hint_shown: "true" }],
    ["crash reporting is on", { crash_reporting_enabled: "true" }],
    ["crash reporting is unavailable", { crash_reporting_available: false }],
  ])("shows no reminder when %s", async (_, change) => {
    backend({ settings: { ...SETTINGS, crash_hint_shown: "false", ...change } });
    renderApp("ready");
    await screen.findByRole("tab", { name: "Anonymize" });
    await act(async () => {});
    expect(fakeToast.calls).toEqual([]);
  });
});

describe("the guided tour's automatic start", () => {
  it.each([
    ["outside the host without a stored version", false, null, "2", true],
    ["outside the host with version 2 stored", false, "2", "", false],
    ["outside the host with an older version", false, "1", "2", true],
    ["inside the host with the settings' version 2", true, null, "2", false],
    ["inside the host without a version in the settings", true, "2", "", true],
  ])("%s", async (_, inHost, stored, settingsVersion, starts) => {
    if (inHost) host = installFakeHost({ check_native_update: null });
    if (stored !== null) localStorage.setItem("tavrin_tour_version", stored);
    backend({ settings: { ...SETTINGS, onboarding_tour_version: settingsVersion } });
    renderApp("ready");
    await screen.findByRole("tab", { name: "Anonymize" });
    await act(async () => {});
    expect(startTour).toHaveBeenCalledTimes(starts ? 1 : 0);
  });

  it("waits for the projects' first load, and does not start while the key must be restored", async () => {
    let answerProjects: (r: Response) => void = () => {};
    backend({
      settings: { ...SETTINGS, onboarding_tour_version: "" },
      projects: () => new Promise<Response>((resolve) => (answerProjects = resolve)),
    });
    renderApp("ready");
    await screen.findByRole("tab", { name: "Anonymize" });
    await act(async () => {});
    expect(startTour).not.toHaveBeenCalled();
    answerProjects(jsonResponse({ detail: "locked", error_code: "KEY_RECOVERY_REQUIRED" }, 409));
    await waitFor(() => expect(useProjectStore.getState().initialLoadComplete).toBe(true));
    expect(useProjectStore.getState().keyRecoveryNeeded).toBe(true);
    await act(async () => {});
    expect(startTour).not.toHaveBeenCalled();
  });

  it("does not start over a document opened before the gate opened", async () => {
    backend({ models: MISSING_MODEL, settings: { ...SETTINGS, onboarding_tour_version: "" } });
    renderApp("ready");
    await screen.findByTestId("model-download");
    act(() => useDocumentStore.setState({ id: "doc-1", status: "loaded" }));
    fireEvent.click(await screen.findByRole("button", { name: "Skip for now" }));
    await screen.findByRole("tab", { name: "Anonymize" });
    await act(async () => {});
    expect(startTour).not.toHaveBeenCalled();
  });

  it("waits for the model gate", async () => {
    backend({ models: MISSING_MODEL, settings: { ...SETTINGS, onboarding_tour_version: "" } });
    renderApp("ready");
    await screen.findByTestId("model-download");
    expect(startTour).not.toHaveBeenCalled();
    fireEvent.click(await screen.findByRole("button", { name: "Skip for now" }));
    await waitFor(() => expect(startTour).toHaveBeenCalledTimes(1));
  });
});
