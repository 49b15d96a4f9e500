import { act } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/i18n";
import { useAnonymizationStore } from "../stores/anonymizationStore";
import { useDetectionStore } from "../stores/detectionStore";
import { useDocumentStore } from "../stores/documentStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useUIStore } from "../stores/uiStore";
import { fakeFetch, jsonBody, jsonResponse, type SeenRequest } from "../test/fakeFetch";
import { installFakeHost, type FakeHost } from "../test/fakeHost";
import { fakeToast } from "../test/fakeToast";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import { TOUR_WORLDS } from "./demo/tourWorld";
import { leaveTourWorld } from "./demo/tourWorkspace";
import { useTourStore } from "./tourStore";
import { TOUR_STEPS, type TourStepId } from "./tourSteps";
import { needsTour, TOUR_VERSION_STORAGE_KEY } from "./tourVersion";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));

restoreWorkspaceStoresAfterEach();

const tourInitial = useTourStore.getState();
const uiInitial = useUIStore.getState();
const settingsInitial = useSettingsStore.getState();
let host: FakeHost | null = null;

const at = (id: TourStepId) => TOUR_STEPS.findIndex((step) => step.id === id);
const tour = () => useTourStore.getState();
const currentId = () => TOUR_STEPS[tour().index]!.id;

/** Moves on by `move` (Next unless given) until step `id`, playing no action. */
function walkTo(id: TourStepId, move: () => void = () => tour().next()): void {
  for (let steps = 0; currentId() !== id; steps += 1) {
    if (steps === TOUR_STEPS.length) throw new Error(`step ${id} not reached`);
    move();
  }
}

function workspace() {
  return {
    documentId: useDocumentStore.getState().id,
    findings: useDetectionStore.getState().detections.length,
    anonymized: useAnonymizationStore.getState().anonymizedText !== null,
    tab: useUIStore.getState().activeTab,
  };
}

beforeEach(async () => {
  vi.stubGlobal("fetch", fakeFetch().fetch);
  await i18n.changeLanguage("en");
});

afterEach(() => {
  vi.useRealTimers();
  leaveTourWorld();
  useTourStore.setState(tourInitial, true);
  useUIStore.setState(uiInitial, true);
  useSettingsStore.setState(settingsInitial, true);
  localStorage.clear();
  host?.remove();
  host = null;
});

describe("whether the tour is due", () => {
  it.each([
    [undefined, true],
    [null, true],
    ["", true],
    ["1", true],
    ["2 ", true],
    ["2", false],
  ])("stored version %j: %s", (stored, due) => {
    expect(needsTour(stored)).toBe(due);
  });
});

describe("the tour store", () => {
  it("starts at the welcome step on an empty anonymize tab", () => {
    useUIStore.getState().setActiveTab("settings");
    tour().start();
    expect(tour()).toMatchObject({ running: true, index: 0, busy: false });
    expect(workspace()).toEqual({ documentId: null, findings: 0, anonymized: false, tab: "anonymize" });
  });

  it("leaves a running tour where it is when started again", () => {
    tour().start();
    walkTo("types");
    tour().start();
    expect(currentId()).toBe("types");
  });

  it("goes nowhere back from the welcome step", () => {
    tour().start();
    tour().back();
    expect(tour().index).toBe(0);
  });

  it("ignores every call while idle", () => {
    for (const call of ["next", "back", "skipChapter", "runAction", "finish"] as const) tour()[call]();
    expect(tour()).toMatchObject({ running: false, index: 0, busy: false });
    expect(localStorage.getItem(TOUR_VERSION_STORAGE_KEY)).toBeNull();
  });

  it.each([
    ["Next on the last step", () => (walkTo("finish"), tour().next())],
    ["skipping the last chapter", () => (walkTo("finish"), tour().skipChapter())],
    ["finishing early", () => tour().finish()],
  ])("ends and stores the tour version after %s", (_name, end) => {
    tour().start();
    end();
    expect(tour().running).toBe(false);
    expect(localStorage.getItem(TOUR_VERSION_STORAGE_KEY)).toBe("2");
  });

  it.each([
    ["highlights", "detected"],
    ["anonymize", "detected"],
    ["handoff", "anonymized"],
    ["depth", "anonymized"],
  ] as const)("puts the workspace into the phase of %s when skipped to, playing no action", (target, phase) => {
    tour().start();
    walkTo(target, () => tour().skipChapter());
    expect(workspace()).toMatchObject({
      documentId: "tour-demo-document",
      findings: 17,
      anonymized: phase === "anonymized",
    });
    expect(useAnonymizationStore.getState().isAnonymizing).toBe(false);
  });

  it("hands the sample answer to the de-anonymize tab on the handoff step", () => {
    tour().start();
    walkTo("handoff");
    expect(workspace().tab).toBe("deanonymize");
    expect(useUIStore.getState().deanonymizePrefillText).toBe(TOUR_WORLDS.en.aiResponse);
  });

  it("requests the detection settings group on the settings steps", () => {
    tour().start();
    walkTo("depth");
    expect(useUIStore.getState()).toMatchObject({ activeTab: "settings", settingsGroup: "detection" });
  });

  it("plays the detection run's stages, then shows all findings and moves on", async () => {
    vi.useFakeTimers();
    tour().start();
    walkTo("detect");
    tour().runAction();
    expect(tour().busy).toBe(true);
    const stages: string[] = [];
    for (let i = 0; i < 3; i += 1) {
      stages.push(useDetectionStore.getState().stage);
      await vi.advanceTimersByTimeAsync(420);
    }
    expect(stages).toEqual(["patterns", "ner", "slm"]);
    expect(useDetectionStore.getState()).toMatchObject({ detectionsCount: 17, durationMs: 1240, isDetecting: false });
    expect(tour()).toMatchObject({ busy: false, index: at("highlights") });
  });

  it("removes the findings again going back from highlights, and runs detection anew", async () => {
    vi.useFakeTimers();
    tour().start();
    walkTo("highlights");
    tour().back();
    expect(workspace().findings).toBe(0);
    tour().runAction();
    await vi.advanceTimersByTimeAsync(3 * 420);
    expect(currentId()).toBe("highlights");
    expect(workspace().findings).toBe(17);
  });

  it.each([
    ["detect", 3 * 420],
    ["anonymize", 380],
  ] as const)("drops the %s action's result when the tour ends during it", async (step, duration) => {
    vi.useFakeTimers();
    tour().start();
    walkTo(step);
    tour().runAction();
    tour().finish();
    await vi.advanceTimersByTimeAsync(duration);
    expect(tour()).toMatchObject({ running: false, busy: false, index: at(step) });
    expect(workspace()).toMatchObject({ documentId: null, findings: 0, anonymized: false });
  });

  it("lets an ended tour's action move a restarted tour nowhere, nor end the new tour's own action", async () => {
    vi.useFakeTimers();
    tour().start();
    walkTo("detect");
    tour().runAction();
    tour().finish();
    tour().start();
    await vi.advanceTimersByTimeAsync(3 * 420);
    expect(tour()).toMatchObject({ running: true, busy: false, index: 0 });

    tour().finish();
    tour().start();
    walkTo("detect");
    tour().runAction();
    tour().finish();
    tour().start();
    walkTo("detect");
    await vi.advanceTimersByTimeAsync(420);
    tour().runAction();
    // The first run settles here, two stages into the second one.
    await vi.advanceTimersByTimeAsync(2 * 420);
    expect(tour()).toMatchObject({ busy: true, index: at("detect") });
    await vi.advanceTimersByTimeAsync(420);
    expect(tour()).toMatchObject({ busy: false, index: at("highlights") });
  });

  it("cancels an upload still under way when it shows the demo letter", async () => {
    let answer: (response: Response) => void = () => {};
    const { fetch, requests } = fakeFetch(() => new Promise<Response>((resolve) => (answer = resolve)));
    vi.stubGlobal("fetch", fetch);
    tour().start();
    const upload = useDocumentStore.getState().uploadFile(new File(["Erika Muster"], "late.txt", { type: "text/plain" }));
    await vi.waitFor(() => expect(requests).toHaveLength(1));
    walkTo("projects");
    expect(requests[0]!.signal?.aborted).toBe(true);
    answer(jsonResponse({ id: "late", text: "Erika Muster", filename: "late.txt", mime_type: "text/plain", char_count: 12, status: "uploaded" }));
    await upload;
    expect(useDocumentStore.getState()).toMatchObject({ id: "tour-demo-document", text: TOUR_WORLDS.en.text, status: "loaded" });
  });

  it("keeps the user's review changes while the phase stays the same", () => {
    tour().start();
    walkTo("sensitivity");
    useDetectionStore.getState()._updateDetection("tour-det-5", { status: "confirmed" });
    tour().back();
    expect(useDetectionStore.getState().detections.find((d) => d.id === "tour-det-5")!.status).toBe("confirmed");
  });

  it("puts the findings back in their first states when leaving the anonymized phase backwards", () => {
    tour().start();
    walkTo("mapping");
    useDetectionStore.getState()._updateDetection("tour-det-5", { status: "confirmed" });
    tour().back();
    tour().back();
    expect(workspace()).toMatchObject({ findings: 17, anonymized: false });
    expect(useDetectionStore.getState().detections.find((d) => d.id === "tour-det-5")!.status).toBe("pending");
  });

  it("shows the German world for a German interface, also when the language changes during the tour", async () => {
    await i18n.changeLanguage("de");
    tour().start();
    walkTo("projects");
    await i18n.changeLanguage("en");
    walkTo("highlights");
    expect(useDocumentStore.getState().text).toBe(TOUR_WORLDS.de.text);
  });
});

describe("leaving the tour", () => {
  it("restores the user's tab and reloads the user's document", async () => {
    const { fetch, requests } = fakeFetch((request: SeenRequest) =>
      request.url === "/api/documents/mine"
        ? jsonResponse({ id: "mine", text: "Hello", filename: "a.txt", mime_type: "text/plain", char_count: 5, status: "uploaded" })
        : jsonResponse({}),
    );
    vi.stubGlobal("fetch", fetch);
    useDocumentStore.setState({ id: "mine", text: "Hello", status: "loaded" });
    useUIStore.getState().setActiveTab("deanonymize");
    tour().start();
    walkTo("mapping");
    tour().finish();
    expect(useUIStore.getState().activeTab).toBe("deanonymize");
    await vi.waitFor(() => expect(useDocumentStore.getState()).toMatchObject({ id: "mine", status: "loaded" }));
    // Nothing of the demo letter went to the backend.
    expect(requests.map((r) => r.url)).toEqual(["/api/documents/mine"]);
  });

  it("reloads nothing when no document was open", () => {
    const { fetch, requests } = fakeFetch();
    vi.stubGlobal("fetch", fetch);
    tour().start();
    walkTo("export");
    tour().finish();
    expect(requests).toEqual([]);
    expect(workspace()).toEqual({ documentId: null, findings: 0, anonymized: false, tab: "anonymize" });
  });

  it("never shows the user's anonymization that was still loading when the tour began", async () => {
    let answer: (response: Response) => void = () => {};
    vi.stubGlobal("fetch", fakeFetch(() => new Promise<Response>((resolve) => (answer = resolve))).fetch);
    const loading = useAnonymizationStore.getState().loadAnonymized("mine");
    tour().start();
    walkTo("highlights");
    answer(jsonResponse({ anonymized_text: "[PERSON_9]", mapping: [], clusters: [], stats: null, project_id: "p" }));
    await loading;
    expect(useAnonymizationStore.getState().anonymizedText).toBeNull();
  });

  it.each([
    [false, [["onboarding_tour_version", "2"], ["onboarding_completed", "true"]]],
    [true, [["onboarding_tour_version", "2"]]],
  ])("inside the host with onboarding completed %s, stores %j", async (completed, stored) => {
    host = installFakeHost();
    const { fetch, requests } = fakeFetch(() => jsonResponse({}));
    vi.stubGlobal("fetch", fetch);
    useSettingsStore.setState({ onboardingCompleted: completed });
    tour().start();
    act(() => tour().finish());
    await vi.waitFor(() => expect(requests).toHaveLength(stored.length));
    expect(requests.map((r) => Object.entries(jsonBody(r) as object)[0])).toEqual(stored);
    expect(localStorage.getItem(TOUR_VERSION_STORAGE_KEY)).toBeNull();
  });
});

describe("an upload the tour cut off", () => {
  const uploaded = (name: string) =>
    jsonResponse({ id: `doc-${name}`, text: "Erika Muster", filename: name, mime_type: "text/plain", char_count: 12, status: "uploaded" });
  const fileNamed = (name: string) => new File(["Erika Muster"], name, { type: "text/plain" });
  const uploadsSent = (requests: SeenRequest[]) => requests.filter((r) => r.url === "/api/documents/upload");

  /** A backend that holds back its answer to the first upload and answers every later request at once. */
  function slowFirstUpload() {
    const held: ((response: Response) => void)[] = [];
    const { fetch, requests } = fakeFetch((request) => {
      if (request.url !== "/api/documents/upload") return jsonResponse([]);
      if (uploadsSent(requests).length > 1) return uploaded(((request.body as FormData).get("file") as File).name);
      return new Promise<Response>((resolve) => held.push(resolve));
    });
    vi.stubGlobal("fetch", fetch);
    return { requests };
  }

  beforeEach(() => fakeToast.reset());

  it.each([
    ["under way when the tour starts", "before"],
    ["started while the tour shows nothing yet", "during"],
  ] as const)("an upload %s is named after the tour, with a button that adds the same file again", async (_case, when) => {
    const { requests } = slowFirstUpload();
    const file = fileNamed("Gutachten Müller.pdf");
    if (when === "during") tour().start();
    void useDocumentStore.getState().uploadFile(file);
    await vi.waitFor(() => expect(uploadsSent(requests)).toHaveLength(1));
    if (when === "before") tour().start();
    walkTo("highlights");
    expect(uploadsSent(requests)[0]!.signal?.aborted).toBe(true);
    expect(fakeToast.calls).toEqual([]);

    tour().finish();
    expect(fakeToast.calls).toEqual([
      {
        kind: "info",
        text: 'The tour stopped the upload of "Gutachten Müller.pdf". Add it again to open it.',
        options: { duration: 15_000, action: { label: "Add again", onClick: expect.any(Function) } },
      },
    ]);

    fakeToast.calls[0]!.options.action!.onClick();
    await vi.waitFor(() => expect(useDocumentStore.getState()).toMatchObject({ id: "doc-Gutachten Müller.pdf", status: "loaded" }));
    const again = (uploadsSent(requests)[1]!.body as FormData).get("file") as File;
    expect([again.name, await again.text()]).toEqual(["Gutachten Müller.pdf", "Erika Muster"]);
  });

  it("says nothing of an upload that ended before the tour, nor in a later tour", async () => {
    const { fetch } = fakeFetch((request) => (request.url === "/api/documents/upload" ? uploaded("done.txt") : jsonResponse([])));
    vi.stubGlobal("fetch", fetch);
    await useDocumentStore.getState().uploadFile(fileNamed("done.txt"));
    tour().start();
    walkTo("projects");
    tour().finish();
    expect(fakeToast.calls).toEqual([]);

    slowFirstUpload();
    void useDocumentStore.getState().uploadFile(fileNamed("cut.txt"));
    tour().start();
    tour().finish();
    tour().start();
    tour().finish();
    expect(fakeToast.calls.map((call) => call.text)).toEqual(['The tour stopped the upload of "cut.txt". Add it again to open it.']);
  });
});
