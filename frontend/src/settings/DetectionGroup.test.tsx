import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import "../i18n/i18n";
import { ALL_PII_TYPES, type PiiType } from "../domain/piiTypes";
import { useDetectionStore } from "../stores/detectionStore";
import { useSettingsStore, type SettingsFields } from "../stores/settingsStore";
import { useUIStore } from "../stores/uiStore";
import { stubBackend, type RouteAnswer } from "../test/fakeBackend";
import { jsonBody, jsonResponse } from "../test/fakeFetch";
import { fakeToast } from "../test/fakeToast";
import { provideRadixPageApis } from "../test/radixInJsdom";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import SettingsTab from "./SettingsTab";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

restoreWorkspaceStoresAfterEach();
const settingsInitial = useSettingsStore.getState();
const uiInitial = useUIStore.getState();

beforeAll(provideRadixPageApis);

afterEach(() => {
  cleanup();
  useSettingsStore.setState(settingsInitial, true);
  useUIStore.setState(uiInitial, true);
  fakeToast.reset();
  vi.unstubAllGlobals();
});

const MODELS_COMPLETE = { models: { ner: { downloaded: true, model_type: "ner", size_mb: 1 } }, total_download_mb: 0 };

/**
 * A backend whose PUT /settings merges the change into its record; `hold`
 * keeps each answer back until the test releases it.
 */
function detectionBackend({ models = (() => jsonResponse(MODELS_COMPLETE)) as RouteAnswer, hold = false } = {}) {
  let record: Record<string, unknown> = { default_pii_types: useSettingsStore.getState().defaultPiiTypes };
  const held: Array<() => void> = [];
  const backend = stubBackend({
    "GET /models/status": models,
    "PUT /settings": (request) => {
      record = { ...record, ...(jsonBody(request) as object) };
      const answer = jsonResponse({ ...record });
      return hold ? new Promise<Response>((resolve) => held.push(() => resolve(answer))) : answer;
    },
  });
  const puts = () => backend.requests.filter((r) => r.method === "PUT").map(jsonBody);
  return { ...backend, puts, releaseNext: () => held.shift()?.() };
}

function showDetection(settings: Partial<SettingsFields> = {}) {
  useSettingsStore.setState({ isLoaded: true });
  useSettingsStore.setState(settings);
  useUIStore.getState().setSettingsGroup("detection");
  render(<SettingsTab />);
}

const typesSent = (puts: unknown[]) => puts.map((body) => (body as { default_pii_types: PiiType[] }).default_pii_types);
const withoutType = (type: PiiType) => ALL_PII_TYPES.filter((t) => t !== type);

describe("default sensitivity", () => {
  it.each([
    [0, "Aggressive (0%)"],
    [0.35, "Aggressive (35%)"],
    [0.4, "Balanced (40%)"],
    [0.65, "Balanced (65%)"],
    [0.7, "Strict (70%)"],
    [1, "Strict (100%)"],
  ])("%f reads %s", (threshold, text) => {
    detectionBackend();
    showDetection({ defaultThreshold: threshold });
    expect(screen.getByTestId("default-sensitivity-label")).toHaveTextContent(text);
  });

  it("a step of the slider sends the step's decimal text and sets the review's threshold", async () => {
    const backend = detectionBackend();
    showDetection({ defaultThreshold: 0.4 });
    act(() => screen.getByRole("slider", { name: "Default Sensitivity" }).focus());
    await userEvent.keyboard("{ArrowLeft}");
    await waitFor(() => expect(fakeToast.calls.map((c) => c.text)).toEqual(["Settings saved"]));
    expect(backend.puts()).toEqual([{ default_threshold: "0.35" }]);
    expect(useDetectionStore.getState().confidenceThreshold).toBe(0.35);
    expect(screen.getByTestId("default-sensitivity-label")).toHaveTextContent("Aggressive (35%)");
  });
});

describe("default PII types", () => {
  it("unticking a type keeps the others' order; ticking it again adds it last", async () => {
    const backend = detectionBackend();
    showDetection();
    const email = screen.getByRole("checkbox", { name: "Email" });
    await userEvent.click(email);
    await waitFor(() => expect(email).not.toBeChecked());
    await userEvent.click(email);
    await waitFor(() => expect(email).toBeChecked());
    expect(typesSent(backend.puts())).toEqual([withoutType("EMAIL"), [...withoutType("EMAIL"), "EMAIL"]]);
  });

  it("two quick clicks both persist", async () => {
    const backend = detectionBackend({ hold: true });
    showDetection();
    // The second click lands while the first save is still unanswered.
    await userEvent.click(screen.getByRole("checkbox", { name: "Email" }));
    await userEvent.click(screen.getByRole("checkbox", { name: "Phone" }));
    await waitFor(() => expect(backend.puts()).toHaveLength(1));
    backend.releaseNext();
    await waitFor(() => expect(backend.puts()).toHaveLength(2));
    backend.releaseNext();
    await waitFor(() => expect(screen.getByRole("checkbox", { name: "Phone" })).not.toBeChecked());
    expect(screen.getByRole("checkbox", { name: "Email" })).not.toBeChecked();
    expect(typesSent(backend.puts())[1]).toEqual(ALL_PII_TYPES.filter((t) => t !== "EMAIL" && t !== "PHONE"));
  });

  it.each([
    ["all 22 types", "Deselect all", [...ALL_PII_TYPES], []],
    ["the types in the order chosen", "Select all", ["EMAIL", "PERSON"], [...ALL_PII_TYPES]],
    ["no types", "Select all", [], [...ALL_PII_TYPES]],
  ] as const)("with %s the button reads %s", async (_label, button, stored, saved) => {
    const backend = detectionBackend();
    showDetection({ defaultPiiTypes: [...stored] });
    await userEvent.click(screen.getByRole("button", { name: button }));
    await waitFor(() => expect(backend.puts()).toHaveLength(1));
    expect(typesSent(backend.puts())).toEqual([saved]);
  });
});

describe("selects", () => {
  it.each([
    ["Detection Language", "Deutsch", { detection_language: "de" }],
    ["Detection Depth", "Fast", { detection_depth: "fast" }],
    ["Compute Profile", "Light (8 GB)", { compute_profile_override: "light" }],
  ])("%s: choosing %s sends %j", async (select, option, body) => {
    const backend = detectionBackend();
    showDetection();
    await userEvent.click(screen.getByRole("combobox", { name: select }));
    await userEvent.click(await screen.findByRole("option", { name: option }));
    await waitFor(() => expect(backend.puts()).toEqual([body]));
  });

  it("the automatic compute profile is shown for the empty value and sent as it", async () => {
    const backend = detectionBackend();
    showDetection({ computeProfileOverride: "standard" });
    await userEvent.click(screen.getByRole("combobox", { name: "Compute Profile" }));
    await userEvent.click(await screen.findByRole("option", { name: "Auto-detect" }));
    await waitFor(() => expect(screen.getByRole("combobox", { name: "Compute Profile" })).toHaveTextContent("Auto-detect"));
    expect(backend.puts()).toEqual([{ compute_profile_override: "" }]);
  });

  it.each([
    ["fast", "Much faster: flags more items for you to review"],
    ["thorough", "Checks each finding in context: fewer false alarms"],
    ["extreme", "Checks each finding in context: fewer false alarms"],
  ])("the depth %s is described as %s", (depth, text) => {
    detectionBackend();
    showDetection({ detectionDepth: depth });
    expect(screen.getByText(text)).toBeInTheDocument();
  });
});

describe("compute profile facts and models", () => {
  it("shows the machine's facts and the restart note", () => {
    detectionBackend();
    showDetection({ detectedProfile: "standard", systemRamGb: 15.5, gpuAvailable: false });
    expect(screen.getByTestId("machine-facts")).toHaveTextContent("Current: standard · System RAM: 15.5 GB · GPU: Not available");
    expect(screen.getByText("Changes take effect on restart.")).toBeInTheDocument();
  });

  it.each([
    ["every model downloaded", true, () => jsonResponse(MODELS_COMPLETE)],
    ["no models listed", true, () => jsonResponse({ models: {}, total_download_mb: 0 })],
    ["a model missing", false, () => jsonResponse({ models: { ocr: { downloaded: false, model_type: "ocr", size_mb: 9 } } })],
    ["a failed request", false, () => jsonResponse({ detail: "down" }, 503)],
    ["an unreadable answer", false, () => jsonResponse({ models: "none" })],
  ])("%s: models ready %s", async (_label, ready, models) => {
    const backend = detectionBackend({ models });
    showDetection();
    await waitFor(() => expect(backend.calls()).toContain("GET /models/status"));
    if (ready) {
      expect(await screen.findByText("All models downloaded")).toBeInTheDocument();
      expect(screen.queryByRole("button", { name: "Download Models" })).not.toBeInTheDocument();
    } else {
      expect(await screen.findByRole("button", { name: "Download Models" })).toBeInTheDocument();
      expect(screen.queryByText("All models downloaded")).not.toBeInTheDocument();
    }
  });
});
