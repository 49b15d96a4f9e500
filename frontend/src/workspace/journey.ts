import type { DetectionStage } from "../stores/detectionStore";
import type { DocumentLoadStatus } from "../stores/documentStore";

/** The five steps of a document's way through the workspace, in order. */
export const JOURNEY_STEPS = ["upload", "detected", "reviewed", "anonymized", "copied"] as const;

export type JourneyStep = (typeof JOURNEY_STEPS)[number];
export type JourneyStepState = "done" | "current" | "todo";

export interface JourneyFacts {
  documentStatus: DocumentLoadStatus;
  stage: DetectionStage;
  detections: ReadonlyArray<{ status: string }>;
  anonymizedText: string | null;
  hasCopied: boolean;
}

/** Whether each step's own condition holds, in step order. */
export function journeyConditions(facts: JourneyFacts): boolean[] {
  return [
    facts.documentStatus === "loaded",
    facts.stage === "complete",
    facts.detections.some((d) => d.status === "confirmed" || d.status === "rejected"),
    facts.anonymizedText !== null,
    facts.hasCopied,
  ];
}

/**
 * A step is done when its condition or a later step's holds (anonymizing
 * without reviewing still marks the review done); the first step not done is
 * the current one.
 */
export function journeyStates(conditions: readonly boolean[]): JourneyStepState[] {
  const done = conditions.map((_, i) => conditions.slice(i).some(Boolean));
  const current = done.indexOf(false);
  return done.map((isDone, i) => (isDone ? "done" : i === current ? "current" : "todo"));
}
