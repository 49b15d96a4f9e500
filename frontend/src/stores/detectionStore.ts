import { create } from "zustand";
import type { Detection, DetectionInputs, DocumentRecord } from "../api";
import { HeldSpanIndex } from "../domain/detectionOverlap";
import { ALL_PII_TYPES, type PiiType } from "../domain/piiTypes";
import { toggled } from "../domain/toggled";
import { i18n } from "../i18n/i18n";
import { applyThresholdVisibility, applyTypeVisibility, nextAnimationFrame } from "./highlightMarks";
import { connectConfidenceThreshold, useSettingsStore } from "./settingsStore";

/**
 * "idle", "queue" (waiting for the engine), a backend stage ("patterns",
 * "ner", "slm"; others are shown by name), "complete" or "error".
 */
export type DetectionStage = "idle" | "queue" | "patterns" | "ner" | "slm" | "complete" | "error" | (string & {});

/**
 * A finding of the open document. Findings streamed during a run carry only
 * what the stream's findings are kept with; the backend's list, which replaces
 * them when the run completes, carries every member.
 */
export type WorkspaceDetection = Omit<Detection, "cluster_id" | "rule_id" | "metadata_json"> &
  Partial<Pick<Detection, "cluster_id" | "rule_id" | "metadata_json">>;

/** A finding as a `detections_batch` event carries it; only some members are kept. */
export type StreamedDetection = Pick<
  Detection,
  "start" | "end" | "original_start" | "original_end" | "text" | "pii_type" | "confidence" | "source"
>;

export interface DetectionWarning {
  /** A backend reason ("slm_low_memory"), a quality code, "rule_budget_exhausted" or "unverified_surfaces". */
  reason: string;
  message: string;
}

/** A text selection waiting for a manual mark, with where its popup goes. */
export interface PendingSelection {
  start: number;
  end: number;
  text: string;
  anchorX: number;
  anchorY: number;
}

export type ViewMode = "original" | "anonymized";

interface DetectionFields {
  detections: WorkspaceDetection[];
  isDetecting: boolean;
  stage: DetectionStage;
  stageMessage: string;
  detectionsCount: number;
  error: string | null;
  durationMs: number | null;
  warnings: DetectionWarning[];
  confidenceThreshold: number;
  enabledTypes: PiiType[];
  disabledLabels: string[];
  detectedInputs: DetectionInputs | null;
  viewMode: ViewMode;
  pendingSelection: PendingSelection | null;
}

interface DetectionActions {
  /** Starts a new document or run from a clean state, filters from the user's defaults. */
  clearDetections: () => void;
  setConfidenceThreshold: (threshold: number) => void;
  togglePiiType: (type: PiiType) => void;
  setAllTypesEnabled: (enabled: boolean) => void;
  setEnabledTypes: (types: readonly PiiType[]) => void;
  setDetectedInputs: (inputs: DetectionInputs | null) => void;
  toggleLabel: (label: string) => void;
  setViewMode: (mode: ViewMode) => void;
  setPendingSelection: (selection: PendingSelection | null) => void;
  dismissWarnings: () => void;
  _setDetecting: (detecting: boolean) => void;
  _setStage: (stage: DetectionStage, message: string) => void;
  /** Adds a streamed batch, dropping findings that overlap held ones by more than half. */
  _addDetections: (stage: DetectionStage, received: readonly unknown[]) => void;
  _setComplete: (count: number, durationMs: number) => void;
  _setError: (message: string) => void;
  /** Keeps the first warning of each reason. */
  _addWarning: (warning: DetectionWarning) => void;
  _replaceDetections: (detections: readonly WorkspaceDetection[]) => void;
  _updateDetection: (id: string, changes: Partial<WorkspaceDetection>) => void;
  /** Appends a finding the user made, without the overlap rule. */
  _addDetection: (detection: WorkspaceDetection) => void;
  _bulkUpdateStatus: (ids: readonly string[], status: WorkspaceDetection["status"]) => void;
}

export type DetectionState = DetectionFields & DetectionActions;

const INITIAL_FIELDS: DetectionFields = {
  detections: [],
  isDetecting: false,
  stage: "idle",
  stageMessage: "",
  detectionsCount: 0,
  error: null,
  durationMs: null,
  warnings: [],
  confidenceThreshold: 0.5,
  enabledTypes: [...ALL_PII_TYPES],
  disabledLabels: [],
  detectedInputs: null,
  viewMode: "original",
  pendingSelection: null,
};

// Streamed findings are numbered for the page's life, so a local id is never
// reused, not even across documents.
let localFindingNumber = 0;
const LOCAL_ID_PREFIX = "local-";

/**
 * A finding streamed during a run carries an id of the page's own, which the
 * backend does not know until the run's definitive list replaces it.
 */
export function isLocalFinding(detection: Pick<WorkspaceDetection, "id">): boolean {
  return detection.id.startsWith(LOCAL_ID_PREFIX);
}

function keptMembers(received: StreamedDetection): WorkspaceDetection {
  localFindingNumber += 1;
  return {
    id: `${LOCAL_ID_PREFIX}${localFindingNumber}`,
    start: received.start,
    end: received.end,
    original_start: received.original_start,
    original_end: received.original_end,
    text: received.text,
    pii_type: received.pii_type,
    confidence: received.confidence,
    source: received.source,
    status: "pending",
  };
}

// The overlap index of a findings list, kept per list object so that each
// batch extends the previous batch's index instead of rebuilding it. Lists are
// never changed in place, so an index can never describe a different list.
const spanIndexes = new WeakMap<readonly WorkspaceDetection[], HeldSpanIndex>();

function spanIndexOf(detections: readonly WorkspaceDetection[]): HeldSpanIndex {
  let index = spanIndexes.get(detections);
  if (!index) {
    index = HeldSpanIndex.of(detections);
    spanIndexes.set(detections, index);
  }
  return index;
}

export const useDetectionStore = create<DetectionState>()((set, get) => ({
  ...INITIAL_FIELDS,

  clearDetections: () => {
    const { defaultThreshold, defaultPiiTypes } = useSettingsStore.getState();
    set({
      ...INITIAL_FIELDS,
      confidenceThreshold: defaultThreshold,
      enabledTypes: defaultPiiTypes.length > 0 ? [...defaultPiiTypes] : [...ALL_PII_TYPES],
    });
  },

  setConfidenceThreshold: (threshold) => set({ confidenceThreshold: threshold }),

  togglePiiType: (type) => {
    const { enabledTypes } = get();
    set({ enabledTypes: toggled(enabledTypes, type) });
  },

  setAllTypesEnabled: (enabled) => set({ enabledTypes: enabled ? [...ALL_PII_TYPES] : [] }),

  setEnabledTypes: (types) => set({ enabledTypes: [...types] }),

  setDetectedInputs: (inputs) => set({ detectedInputs: inputs }),

  toggleLabel: (label) => {
    const { disabledLabels } = get();
    set({ disabledLabels: toggled(disabledLabels, label) });
  },

  setViewMode: (mode) => set({ viewMode: mode }),

  setPendingSelection: (selection) => set({ pendingSelection: selection }),

  dismissWarnings: () => set({ warnings: [] }),

  _setDetecting: (detecting) => set({ isDetecting: detecting }),

  _setStage: (stage, message) => set({ stage, stageMessage: message }),

  _addDetections: (_stage, received) => {
    const { detections, detectionsCount } = get();
    const held = spanIndexOf(detections);
    const kept: WorkspaceDetection[] = [];
    for (const item of received) {
      if (typeof item !== "object" || item === null) {
        localFindingNumber += 1;
        continue;
      }
      const finding = keptMembers(item as StreamedDetection);
      // New findings of one batch are compared with the held ones only, never
      // with each other.
      if (!held.conflicts(finding)) kept.push(finding);
    }
    if (kept.length === 0) return;
    const next = detections.concat(kept);
    spanIndexes.set(next, held.with(kept));
    set({ detections: next, detectionsCount: detectionsCount + kept.length });
  },

  _setComplete: (count, durationMs) =>
    set({
      isDetecting: false,
      stage: "complete",
      stageMessage: i18n.t("detection.stages.detection_complete", { count }),
      detectionsCount: count,
      durationMs,
    }),

  _setError: (message) => set({ isDetecting: false, stage: "error", stageMessage: message, error: message }),

  _addWarning: (warning) => {
    const { warnings } = get();
    if (warnings.some((w) => w.reason === warning.reason)) return;
    set({ warnings: [...warnings, warning] });
  },

  _replaceDetections: (detections) => set({ detections: [...detections], detectionsCount: detections.length }),

  _updateDetection: (id, changes) =>
    set({ detections: get().detections.map((d) => (d.id === id ? { ...d, ...changes } : d)) }),

  _addDetection: (detection) =>
    set((state) => ({ detections: [...state.detections, detection], detectionsCount: state.detectionsCount + 1 })),

  _bulkUpdateStatus: (ids, status) => {
    const listed = new Set(ids);
    set({ detections: get().detections.map((d) => (listed.has(d.id) ? { ...d, status } : d)) });
  },
}));

// Loaded and stored default thresholds reach the slider through this store.
connectConfidenceThreshold((threshold) => useDetectionStore.getState().setConfidenceThreshold(threshold));

/**
 * Takes over what the backend recorded of a document's last run: the inputs
 * it ran with and its quality notices (extraction notices are the viewer's).
 */
export function applyRecordedRun(record: Pick<DocumentRecord, "detection_inputs" | "quality">): void {
  const store = useDetectionStore.getState();
  if (record.detection_inputs) store.setDetectedInputs(record.detection_inputs);
  const quality = record.quality;
  if (!quality) return;
  for (const warning of quality.warnings ?? []) {
    if (warning.stage !== "extraction") store._addWarning({ reason: warning.code, message: warning.message ?? "" });
  }
  if (quality.rule_budget_exhausted === true) store._addWarning({ reason: "rule_budget_exhausted", message: "" });
  if ((quality.unresolved_surfaces ?? []).length > 0) store._addWarning({ reason: "unverified_surfaces", message: "" });
}

/** Applies the store's current threshold and filters to every mark, after the next render. */
export function reapplyHighlightVisibility(): void {
  nextAnimationFrame(() => {
    const { confidenceThreshold, enabledTypes, disabledLabels } = useDetectionStore.getState();
    applyThresholdVisibility(confidenceThreshold);
    applyTypeVisibility(new Set(enabledTypes), new Set(disabledLabels));
  });
}

/**
 * Keeps the marks in step with the filters while the view that draws them is
 * shown: each change of the threshold or of the type and label filters is
 * applied to the marks after the next render, with the values of that
 * change, without re-rendering the text. Returns the call that stops it.
 */
export function syncHighlightVisibility(): () => void {
  return useDetectionStore.subscribe((state, previous) => {
    if (state.confidenceThreshold !== previous.confidenceThreshold) {
      const threshold = state.confidenceThreshold;
      nextAnimationFrame(() => applyThresholdVisibility(threshold));
    }
    if (state.enabledTypes !== previous.enabledTypes || state.disabledLabels !== previous.disabledLabels) {
      const types = new Set(state.enabledTypes);
      const labels = new Set(state.disabledLabels);
      nextAnimationFrame(() => applyTypeVisibility(types, labels));
    }
  });
}
