import { ALL_PII_TYPES } from "../domain/piiTypes";
import { jsonResponse } from "../test/fakeFetch";
import { useDetectionStore, applyRecordedRun, syncHighlightVisibility, type StreamedDetection } from "./detectionStore";
import { applyThresholdVisibility, applyTypeVisibility } from "./highlightMarks";
import { useSettingsStore } from "./settingsStore";

const initialDetection = useDetectionStore.getState();
const initialSettings = useSettingsStore.getState();
const store = () => useDetectionStore.getState();

afterEach(() => {
  useDetectionStore.setState(initialDetection, true);
  useSettingsStore.setState(initialSettings, true);
  vi.unstubAllGlobals();
  document.body.innerHTML = "";
});

const streamed = (start: number, end: number, more: Partial<StreamedDetection> = {}): StreamedDetection => ({
  start,
  end,
  text: "x".repeat(end - start),
  pii_type: "PERSON",
  confidence: 0.9,
  source: "ner",
  ...more,
});

const spans = () => store().detections.map((d) => [d.start, d.end]);

describe("filters", () => {
  it("starts from 0.5 and every type, and clears to the user's defaults", () => {
    expect(store().confidenceThreshold).toBe(0.5);
    expect(store().enabledTypes).toEqual([...ALL_PII_TYPES]);

    useSettingsStore.setState({ defaultThreshold: 0.8, defaultPiiTypes: ["EMAIL", "PERSON"] });
    store().toggleLabel("CLIENT");
    store().setViewMode("anonymized");
    store().clearDetections();
    expect(store()).toMatchObject({ confidenceThreshold: 0.8, enabledTypes: ["EMAIL", "PERSON"], disabledLabels: [], viewMode: "original" });
    expect(store().enabledTypes).not.toBe(useSettingsStore.getState().defaultPiiTypes);

    useSettingsStore.setState({ defaultPiiTypes: [] });
    store().clearDetections();
    expect(store().enabledTypes).toEqual([...ALL_PII_TYPES]);
  });

  it("toggles types and labels at the end and restores the canonical order on all", () => {
    store().togglePiiType("PERSON");
    store().togglePiiType("EMAIL");
    store().togglePiiType("PERSON");
    expect(store().enabledTypes.slice(-1)).toEqual(["PERSON"]);
    expect(store().enabledTypes).not.toContain("EMAIL");
    store().setAllTypesEnabled(false);
    expect(store().enabledTypes).toEqual([]);
    store().setAllTypesEnabled(true);
    expect(store().enabledTypes).toEqual([...ALL_PII_TYPES]);

    store().toggleLabel("A");
    store().toggleLabel("B");
    store().toggleLabel("A");
    expect(store().disabledLabels).toEqual(["B"]);
  });

  it("takes the threshold the settings load with", async () => {
    vi.stubGlobal("fetch", async () => jsonResponse({ default_threshold: "0.7" }));
    await useSettingsStore.getState().loadSettings();
    expect(store().confidenceThreshold).toBe(0.7);
  });
});

describe("streamed batches", () => {
  it("drops a finding that overlaps a held one by more than half, across batches", () => {
    store()._addDetections("patterns", [streamed(10, 18)]);
    store()._addDetections("ner", [streamed(10, 14), streamed(14, 30)]);
    expect(spans()).toEqual([
      [10, 18],
      [14, 30],
    ]);
    expect(store().detectionsCount).toBe(2);
  });

  it("compares by the original offsets when present, a held finding without them by its own", () => {
    store()._addDetections("patterns", [streamed(0, 8)]);
    // Plain offsets far away, original ones on top of the held finding.
    store()._addDetections("ner", [streamed(100, 108, { original_start: 0, original_end: 8 })]);
    // Plain offsets on top of the held finding, original ones far away.
    store()._addDetections("ner", [streamed(0, 8, { original_start: 200, original_end: 208 })]);
    expect(spans()).toEqual([
      [0, 8],
      [0, 8],
    ]);
  });

  it("keeps overlapping findings of one batch", () => {
    store()._addDetections("patterns", [streamed(0, 10), streamed(2, 10)]);
    expect(spans()).toEqual([
      [0, 10],
      [2, 10],
    ]);
  });

  it("keeps only the stream members, as pending, numbered for the page's life", () => {
    const extra = { cluster_id: "c1", rule_id: "r1", metadata_json: "{}", status: "confirmed", id: "backend-id" };
    store()._addDetections("patterns", [{ ...streamed(0, 4), ...extra }, streamed(1, 4)]);
    const [first] = store().detections;
    const n = Number(first!.id.slice("local-".length));
    expect(first).toEqual({ ...streamed(0, 4), id: `local-${n}`, status: "pending" });
    expect(Object.keys(first!)).not.toContain("cluster_id");

    // The dropped finding took n + 1; a clear does not reset the numbers.
    store().clearDetections();
    store()._addDetections("patterns", [streamed(0, 4)]);
    expect(store().detections[0]!.id).toBe(`local-${n + 2}`);
  });

  it("extends the overlap index after edits and replacements", () => {
    store()._replaceDetections([{ ...streamed(0, 10), id: "b1", status: "pending" }]);
    store()._updateDetection("b1", { status: "confirmed" });
    store()._addDetections("ner", [streamed(1, 9), streamed(20, 30)]);
    expect(spans()).toEqual([
      [0, 10],
      [20, 30],
    ]);
  });
});

describe("run state", () => {
  it("completes, fails and keeps the first warning of a reason", () => {
    store()._setDetecting(true);
    store()._setComplete(3, 1200);
    expect(store()).toMatchObject({ isDetecting: false, stage: "complete", stageMessage: "Detection complete: 3 found.", detectionsCount: 3, durationMs: 1200 });

    store()._setDetecting(true);
    store()._setError("boom");
    expect(store()).toMatchObject({ isDetecting: false, stage: "error", stageMessage: "boom", error: "boom" });

    store()._addWarning({ reason: "slm_low_memory", message: "first" });
    store()._addWarning({ reason: "slm_low_memory", message: "second" });
    expect(store().warnings).toEqual([{ reason: "slm_low_memory", message: "first" }]);
    store().dismissWarnings();
    expect(store().warnings).toEqual([]);
  });

  it("edits findings by id and counts added ones", () => {
    const held = (id: string) => ({ ...streamed(0, 1), id, status: "pending" as const });
    store()._replaceDetections([held("a"), held("b"), held("c")]);
    expect(store().detectionsCount).toBe(3);
    store()._bulkUpdateStatus(["a", "c"], "confirmed");
    store()._updateDetection("b", { pii_type: "OTHER" });
    store()._addDetection(held("d"));
    expect(store().detections.map((d) => [d.id, d.status, d.pii_type])).toEqual([
      ["a", "confirmed", "PERSON"],
      ["b", "pending", "OTHER"],
      ["c", "confirmed", "PERSON"],
      ["d", "pending", "PERSON"],
    ]);
    expect(store().detectionsCount).toBe(4);
  });

  it("takes over a recorded run's inputs and quality notices, extraction notices left out", () => {
    applyRecordedRun({
      detection_inputs: { language: "de", depth: "fast", ruleSig: "r1" },
      quality: {
        warnings: [
          { stage: "extraction", code: "OCR_APPLIED", message: "ocr" },
          { stage: "slm", code: "model_unavailable", message: "gone" },
          { stage: "ner", code: "model_unavailable", message: "again" },
        ],
        rule_budget_exhausted: true,
        unresolved_surfaces: ["header"],
      },
    });
    expect(store().detectedInputs).toEqual({ language: "de", depth: "fast", ruleSig: "r1" });
    expect(store().warnings).toEqual([
      { reason: "model_unavailable", message: "gone" },
      { reason: "rule_budget_exhausted", message: "" },
      { reason: "unverified_surfaces", message: "" },
    ]);
  });
});

describe("highlight marks", () => {
  function mark(confidence: string | null, type: string, label?: string): HTMLElement {
    const el = document.createElement("mark");
    el.className = "tavrin-highlight";
    if (confidence !== null) el.dataset.piiConfidence = confidence;
    el.dataset.piiType = type;
    el.dataset.piiStatus = "confirmed";
    if (label !== undefined) el.dataset.customLabel = label;
    document.body.append(el);
    return el;
  }

  it("hides marks below the threshold, whatever their status", () => {
    const low = mark("0.2", "PERSON");
    const equal = mark("0.5", "PERSON");
    const missing = mark(null, "PERSON");
    applyThresholdVisibility(0.5);
    expect([low, equal, missing].map((m) => m.classList.contains("hidden-by-threshold"))).toEqual([true, false, true]);
    applyThresholdVisibility(0.1);
    expect(low.classList.contains("hidden-by-threshold")).toBe(false);
  });

  it("switches labelled marks by their label and the others by type", () => {
    const person = mark("0.9", "PERSON");
    const labelled = mark("0.9", "OTHER", "CLIENT");
    const other = mark("0.9", "OTHER");
    applyTypeVisibility(new Set(["PERSON"]), new Set());
    expect([person, labelled, other].map((m) => m.classList.contains("hidden-by-type"))).toEqual([false, false, true]);
    applyTypeVisibility(new Set(["OTHER"]), new Set(["CLIENT"]));
    expect([person, labelled, other].map((m) => m.classList.contains("hidden-by-type"))).toEqual([true, true, false]);
  });

  it("follows filter changes one frame per change, the last change left on the marks", () => {
    onTestFinished(syncHighlightVisibility());
    const frames: Array<() => void> = [];
    vi.stubGlobal("requestAnimationFrame", (callback: () => void) => frames.push(callback));
    const person = mark("0.6", "PERSON");

    store().setConfidenceThreshold(0.8);
    store().togglePiiType("PERSON");
    store().setConfidenceThreshold(0.3);
    store().setViewMode("anonymized");
    expect(frames).toHaveLength(3);

    frames[0]!();
    expect(person.classList.contains("hidden-by-threshold")).toBe(true);
    for (const frame of frames.slice(1)) frame();
    expect(person.classList.contains("hidden-by-threshold")).toBe(false);
    expect(person.classList.contains("hidden-by-type")).toBe(true);
  });
});
