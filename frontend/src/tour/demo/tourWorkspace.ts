// Puts the workspace into the states the guided tour shows, by writing the
// demo world straight into the workspace stores: nothing of the demo letter
// reaches the backend. Every asynchronous step compares the epoch it started
// in with the current one and drops its result once a later step overtook it.
import { TOUR_DEMO_DOCUMENT_ID } from "../../domain/demoDocument";
import { i18n, type TranslationKey } from "../../i18n/i18n";
import { useAnonymizationStore } from "../../stores/anonymizationStore";
import { useDetectionStore, type DetectionStage } from "../../stores/detectionStore";
import { useDocumentStore } from "../../stores/documentStore";
import { useUIStore, type AppTab } from "../../stores/uiStore";
import type { TourPhase } from "../tourSteps";
import { tourWorldFor, type TourWorld } from "./tourWorld";

const DEMO_MIME_TYPE = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
/** What the simulated detection run reports as its duration, whatever it took. */
export const TOUR_DETECTION_DURATION_MS = 1240;
export const TOUR_STAGE_WAIT_MS = 420;
export const TOUR_ANONYMIZE_WAIT_MS = 380;

const TOUR_STAGES: readonly { stage: DetectionStage; text: TranslationKey }[] = [
  { stage: "patterns", text: "detection.stages.patterns_start" },
  { stage: "ner", text: "detection.stages.ner_start" },
  { stage: "slm", text: "detection.stages.slm_start" },
];

interface ReturnPoint {
  documentId: string | null;
  tab: AppTab;
}

let activeWorld: TourWorld | null = null;
let currentPhase: TourPhase = "none";
let returnPoint: ReturnPoint | null = null;
let epoch = 0;
/** The user's uploads that the tour cancelled, to be offered again when it ends. */
let cancelledUploads: File[] = [];

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Empties the workspace's findings and anonymization, filters back at the user's defaults. */
function clearTourWorkspace(): void {
  useDetectionStore.getState().clearDetections();
  // Also cancels a reload of the user's own anonymization still under way,
  // whose late answer would otherwise land beside the demo letter.
  useAnonymizationStore.getState().clearAnonymization();
  useUIStore.getState().clearDeanonymizePrefill();
}

/** Keeps the file of the user's upload still under way, which the next change of document cancels. */
function noteUploadUnderWay(): void {
  const file = useDocumentStore.getState().uploadUnderWay();
  if (file && !cancelledUploads.includes(file)) cancelledUploads.push(file);
}

/** Empties the document shown; an upload of the user's still under way is cancelled and noted. */
function emptyDocument(): void {
  noteUploadUnderWay();
  useDocumentStore.getState().clearDocument();
}

/** Shows the demo letter; an upload of the user's still under way is cancelled and noted, so it cannot replace it. */
function loadDemoDocument(world: TourWorld): void {
  noteUploadUnderWay();
  useDocumentStore.getState()._showLocalDocument({
    id: TOUR_DEMO_DOCUMENT_ID,
    text: world.text,
    filename: world.filename,
    mimeType: DEMO_MIME_TYPE,
    charCount: world.text.length,
    pageCount: 1,
    warnings: [],
    extractionMethod: null,
    status: "loaded",
    error: null,
    failedOnCredentialStore: false,
  });
}

function applyFixtureDetections(world: TourWorld): void {
  const detection = useDetectionStore.getState();
  detection._replaceDetections(world.detections.map((d) => ({ ...d })));
  detection._setComplete(world.detections.length, TOUR_DETECTION_DURATION_MS);
}

function clearAnonymizationResult(): void {
  useAnonymizationStore.setState({ anonymizedText: null, mapping: [], entityClusters: [], stats: null });
}

function applyFixtureAnonymization(world: TourWorld): void {
  useAnonymizationStore.setState({
    anonymizedText: world.anonymizedText,
    mapping: [...world.mapping],
    entityClusters: [...world.clusters],
    stats: world.stats,
    projectId: null,
    isAnonymizing: false,
    error: null,
  });
}

/** Remembers the user's tab and document, picks the world of the interface language and empties the workspace. */
export function enterTourWorld(): void {
  returnPoint = { documentId: useDocumentStore.getState().id, tab: useUIStore.getState().activeTab };
  activeWorld = tourWorldFor(i18n.resolvedLanguage);
  currentPhase = "none";
  cancelledUploads = [];
  epoch += 1;
  clearTourWorkspace();
  emptyDocument();
  useUIStore.getState().setActiveTab("anonymize");
}

/** Puts the workspace into `phase`; nothing happens when it is there already, so the user's changes stay. */
export function setTourPhase(phase: TourPhase): void {
  const world = activeWorld;
  if (!world || phase === currentPhase) return;
  epoch += 1;
  currentPhase = phase;
  switch (phase) {
    case "none":
      clearTourWorkspace();
      emptyDocument();
      break;
    case "document":
      loadDemoDocument(world);
      clearTourWorkspace();
      break;
    case "detected":
      loadDemoDocument(world);
      useUIStore.getState().clearDeanonymizePrefill();
      applyFixtureDetections(world);
      clearAnonymizationResult();
      break;
    case "anonymized":
      loadDemoDocument(world);
      useUIStore.getState().clearDeanonymizePrefill();
      applyFixtureDetections(world);
      applyFixtureAnonymization(world);
      break;
  }
}

/** A detection run on the demo letter, its three stages played on timers. */
export async function runTourDetection(): Promise<void> {
  const world = activeWorld;
  if (!world) return;
  const run = (epoch += 1);
  const isCurrent = () => epoch === run && activeWorld !== null;
  const detection = useDetectionStore.getState();
  detection.clearDetections();
  loadDemoDocument(world);
  detection._setDetecting(true);
  const stages = TOUR_STAGES.map(({ stage, text }) => ({ stage, text: i18n.t(text) }));
  for (const { stage, text } of stages) {
    if (!isCurrent()) return;
    useDetectionStore.getState()._setStage(stage, text);
    await wait(TOUR_STAGE_WAIT_MS);
  }
  if (!isCurrent()) return;
  applyFixtureDetections(world);
  currentPhase = "detected";
}

/** The anonymization of the demo letter, after a short wait. */
export async function runTourAnonymize(): Promise<void> {
  if (!activeWorld) return;
  const run = (epoch += 1);
  useAnonymizationStore.setState({ isAnonymizing: true });
  await wait(TOUR_ANONYMIZE_WAIT_MS);
  const world = activeWorld;
  if (epoch !== run || !world) return;
  applyFixtureAnonymization(world);
  currentPhase = "anonymized";
}

/** Hands the world's sample AI answer to the de-anonymize tab. */
export function prefillHandoff(): void {
  if (activeWorld) useUIStore.getState().prefillDeanonymize(activeWorld.aiResponse);
}

/**
 * Empties the workspace and gives the user's tab and document back. Answers
 * the files whose upload the tour cancelled, which the user has yet to be told of.
 */
export function leaveTourWorld(): File[] {
  if (!activeWorld) return [];
  epoch += 1;
  activeWorld = null;
  currentPhase = "none";
  clearTourWorkspace();
  emptyDocument();
  const cancelled = cancelledUploads;
  cancelledUploads = [];
  const back = returnPoint;
  returnPoint = null;
  if (back) {
    useUIStore.getState().setActiveTab(back.tab);
    if (back.documentId !== null) void useDocumentStore.getState().loadDocument(back.documentId);
  }
  return cancelled;
}
