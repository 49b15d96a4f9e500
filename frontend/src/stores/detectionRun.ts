import { backendApi, isAbortError } from "../api";
import { apiErrorFromBody } from "../api/ApiError";
import { readSseFrames } from "../api/sseFrames";
import { credentialStoreTextOr } from "../i18n/credentialStoreText";
import { i18n, type TranslationKey } from "../i18n/i18n";
import { applyRecordedRun, reapplyHighlightVisibility, useDetectionStore } from "./detectionStore";
import { useDocumentStore } from "./documentStore";
import { workspaceLinks } from "./workspaceLinks";

export type DetectionOutcome = "complete" | "cancelled" | "error" | "network";

interface DetectionRun {
  controller: AbortController;
  documentId: string;
}

// One run for the whole page; every view works on the same one.
let activeDetectionRun: DetectionRun | null = null;

/**
 * A run may write into the workspace only while it is the page's run, has not
 * been aborted, and its document is still the open one.
 */
function isCurrent(run: DetectionRun): boolean {
  return (
    !run.controller.signal.aborted &&
    activeDetectionRun === run &&
    useDocumentStore.getState().id === run.documentId
  );
}

/** True when a run exists, for any document or for the one given. */
export function isDetectionRunning(documentId?: string): boolean {
  return activeDetectionRun !== null && (documentId === undefined || activeDetectionRun.documentId === documentId);
}

/** Aborts the run (for any document, or only for the one given) and forgets it. */
export function abortDetection(documentId?: string): void {
  if (!isDetectionRunning(documentId)) return;
  activeDetectionRun?.controller.abort();
  activeDetectionRun = null;
}

/**
 * Asks before an action that would cancel a running detection; leaving for
 * the document being detected needs no answer. Yes aborts the run.
 */
export async function confirmLeaveRunningDetection(message: string, targetDocumentId?: string): Promise<boolean> {
  const run = activeDetectionRun;
  if (!run || (targetDocumentId !== undefined && run.documentId === targetDocumentId)) return true;
  if (!(await workspaceLinks().showConfirmation(message))) return false;
  abortDetection();
  return true;
}

/**
 * Decides which events belong to the run, in order: the document's own, of
 * the one run id that the first well-formed event names, with sequences that
 * only grow (gaps allowed).
 */
export class RunEventGate {
  private runId = "";
  private lastSequence = 0;

  constructor(private readonly documentId: string) {}

  accept(event: Record<string, unknown>): boolean {
    const { document_id: documentId, run_id: runId, sequence } = event;
    if (documentId !== this.documentId) return false;
    if (typeof runId !== "string" || typeof sequence !== "number") return false;
    // The first well-formed event fixes the run id even when its own
    // sequence is refused below.
    if (this.runId === "") this.runId = runId;
    if (runId !== this.runId || !Number.isSafeInteger(sequence) || sequence <= this.lastSequence) return false;
    this.lastSequence = sequence;
    return true;
  }
}

const text = (value: unknown): string | undefined => (typeof value === "string" ? value : undefined);
const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** A stage text from the catalogue, or the event's own message when the catalogue has none. */
function stageText(messageKey: string, message: string, values: Record<string, number> = {}): string {
  return i18n.t(`detection.stages.${messageKey}` as TranslationKey, { ...values, defaultValue: message });
}

function parseEvent(data: string): Record<string, unknown> | null {
  try {
    const parsed: unknown = JSON.parse(data);
    return typeof parsed === "object" && parsed !== null && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : null;
  } catch {
    return null;
  }
}

/**
 * After `complete`: the backend's definitive list (with its ids and statuses)
 * replaces the streamed findings, then the document's recorded inputs and
 * quality notices are read. Neither request is aborted with the run, but
 * neither answer is applied once the run is no longer current.
 */
async function completeRun(run: DetectionRun, total: number, durationMs: number): Promise<void> {
  useDetectionStore.getState()._setComplete(total, durationMs);
  try {
    const detections = await backendApi.detection.getDetections(run.documentId);
    if (!isCurrent(run)) return;
    useDetectionStore.getState()._replaceDetections(detections);
    reapplyHighlightVisibility();
  } catch {
    // The streamed findings stay.
  }
  try {
    const record = await backendApi.documents.get(run.documentId);
    if (!isCurrent(run)) return;
    applyRecordedRun(record);
  } catch {
    // The run completed; only its recorded inputs are missing.
  }
}

/** Applies one accepted event; returns the outcome of a terminal one. */
async function applyEvent(
  run: DetectionRun,
  name: string,
  event: Record<string, unknown>,
): Promise<"complete" | "error" | undefined> {
  const store = useDetectionStore.getState();
  const stage = text(event.stage) || "patterns";
  const messageKey = text(event.message_key);
  const message = text(event.message) ?? "";
  switch (name) {
    case "queue_wait":
      store._setStage("queue", stageText(messageKey || "queue_wait", message));
      return undefined;
    case "stage_start":
      store._setStage(stage, messageKey ? stageText(messageKey, message) : message);
      return undefined;
    case "detections_batch":
      store._addDetections(stage, Array.isArray(event.detections) ? event.detections : []);
      return undefined;
    case "stage_progress": {
      const progressStage = text(event.stage);
      if (!progressStage || !messageKey) return undefined;
      // The total is what the progress texts count ("Reviewing 1 candidate…").
      const total = count(event.total);
      const progress = stageText(messageKey, message, { done: count(event.done), total, count: total });
      if (progress !== "") store._setStage(progressStage, progress);
      return undefined;
    }
    case "stage_complete":
      store._setStage(
        stage,
        messageKey ? stageText(messageKey, message, { count: count(event.detections_found) }) : message,
      );
      return undefined;
    case "stage_warning": {
      const reason = text(event.reason) || "unavailable";
      if (message === "" && reason === "unavailable") return undefined;
      store._addWarning({ reason, message });
      return undefined;
    }
    case "complete":
      await completeRun(run, count(event.total_detections), count(event.duration_ms));
      return "complete";
    case "error":
      store._setError(message || "Detection failed");
      return "error";
    default:
      return undefined;
  }
}

// A burst of buffered events is applied in slices, with the page free to draw
// in between, so that a fast backend never freezes it.
const SLICE_MS = 10;

function yieldToEventLoop(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

async function readEvents(run: DetectionRun, body: ReadableStream<Uint8Array>): Promise<DetectionOutcome> {
  const gate = new RunEventGate(run.documentId);
  let outcome: DetectionOutcome = "cancelled";
  let terminalApplied = false;
  let sliceStart = performance.now();
  for await (const frame of readSseFrames(body)) {
    const event = parseEvent(frame.data);
    // A run that stopped being current reads on until the stream ends or the
    // abort fires, but applies nothing more.
    if (event && isCurrent(run) && gate.accept(event)) {
      const terminal = await applyEvent(run, frame.event, event);
      if (terminal) {
        terminalApplied = true;
        outcome = terminal;
      }
    }
    if (performance.now() - sliceStart > SLICE_MS) {
      await yieldToEventLoop();
      sliceStart = performance.now();
    }
  }
  if (isCurrent(run) && !terminalApplied) {
    useDetectionStore.getState()._setError(i18n.t("detection.interrupted"));
    return "error";
  }
  return outcome;
}

async function runDetection(run: DetectionRun): Promise<DetectionOutcome> {
  // Failures are shown only while the run is current: a run whose document
  // was closed must not put its error into the next document's workspace.
  const fail = (message: string, outcome: DetectionOutcome): DetectionOutcome => {
    if (isCurrent(run)) useDetectionStore.getState()._setError(message);
    return outcome;
  };
  const networkError = () => i18n.t("detection.networkError");

  let response: Response;
  try {
    response = await backendApi.detection.openStream(run.documentId, false, run.controller.signal);
    if (response.status === 409) {
      // The backend holds an older run of this document; ask once to replace it.
      void response.body?.cancel().catch(() => {});
      if (activeDetectionRun !== run) return "cancelled";
      response = await backendApi.detection.openStream(run.documentId, true, run.controller.signal);
    }
  } catch (error) {
    return isAbortError(error) ? "cancelled" : fail(networkError(), "network");
  }

  try {
    if (!response.ok) {
      const refusal = apiErrorFromBody(response.status, await response.text().catch(rethrowAborts), i18n.t("detection.failed"));
      return fail(credentialStoreTextOr(refusal, refusal.detail), "error");
    }
    if (!response.body) return fail(networkError(), "network");
    return await readEvents(run, response.body);
  } catch (error) {
    return isAbortError(error) ? "cancelled" : fail(networkError(), "network");
  }
}

/** An unreadable error body reads as empty, unless the run was aborted meanwhile. */
function rethrowAborts(error: unknown): string {
  if (isAbortError(error)) throw error;
  return "";
}

/**
 * Runs detection for a document, aborting any run before it. Resolves with
 * how the run ended; never rejects.
 */
export async function startDetection(documentId: string): Promise<DetectionOutcome> {
  abortDetection();
  const run: DetectionRun = { controller: new AbortController(), documentId };
  activeDetectionRun = run;
  const store = useDetectionStore.getState();
  store.clearDetections();
  store._setDetecting(true);
  try {
    return await runDetection(run);
  } finally {
    // A newer run's registration is left alone.
    if (activeDetectionRun === run) activeDetectionRun = null;
  }
}

/** Stops the running detection and clears its findings; nothing when no run exists. */
export function cancelDetection(): void {
  if (!activeDetectionRun) return;
  abortDetection();
  useDetectionStore.getState().clearDetections();
  workspaceLinks().showInfoToast(i18n.t("detection.cancelledToast"));
}

const runner = { startDetection, cancelDetection } as const;

/** The run's two operations for views; the same pair every time. */
export function useDetectionRunner(): typeof runner {
  return runner;
}
