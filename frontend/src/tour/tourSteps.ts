import type { AppTab } from "../stores/uiStore";

/** The workspace state a step needs. */
export type TourPhase = "none" | "document" | "detected" | "anonymized";

export type TourChapter = "welcome" | "add" | "detect" | "review" | "anonymize" | "roundtrip" | "more" | "finish";

export type TourAction = "runDetection" | "anonymize";

export type TourPlacement = "top" | "bottom" | "left" | "right" | "auto";

export type TourIllustration = "anonymize" | "restore";

export type TourStepId =
  | "welcome"
  | "sources"
  | "projects"
  | "detect"
  | "highlights"
  | "sidePanel"
  | "accept"
  | "types"
  | "sensitivity"
  | "profiles"
  | "anonymize"
  | "mapping"
  | "export"
  | "handoff"
  | "restore"
  | "depth"
  | "rules"
  | "finish";

export interface TourStep {
  /** Also names the card's texts, tour.steps.<id>.title and .body. */
  id: TourStepId;
  chapter: TourChapter;
  /** The `data-tour` value (or values) of what the step points at; none centres the card. */
  anchor?: string | readonly string[];
  phase: TourPhase;
  tab: AppTab;
  placement?: TourPlacement;
  /** The primary button runs this instead of moving on; the tour moves on when it has finished. */
  action?: TourAction;
  wide?: boolean;
  illustration?: TourIllustration;
  /** The settings group the step opens. */
  settingsGroup?: string;
}

export const TOUR_STEPS: readonly TourStep[] = [
  { id: "welcome", chapter: "welcome", phase: "none", tab: "anonymize" },
  { id: "sources", chapter: "add", anchor: "paste-area", phase: "none", tab: "anonymize", placement: "right" },
  { id: "projects", chapter: "add", anchor: "project-switcher", phase: "document", tab: "anonymize", placement: "bottom" },
  { id: "detect", chapter: "detect", anchor: "detect-button", phase: "document", tab: "anonymize", placement: "bottom", action: "runDetection" },
  { id: "highlights", chapter: "review", anchor: "document-body", phase: "detected", tab: "anonymize", placement: "right" },
  { id: "sidePanel", chapter: "review", anchor: "review-panel", phase: "detected", tab: "anonymize", placement: "left" },
  { id: "accept", chapter: "review", anchor: "toolbar-accept", phase: "detected", tab: "anonymize", placement: "bottom" },
  { id: "types", chapter: "review", anchor: "toolbar-types", phase: "detected", tab: "anonymize", placement: "bottom" },
  { id: "sensitivity", chapter: "review", anchor: "toolbar-sensitivity", phase: "detected", tab: "anonymize", placement: "bottom" },
  { id: "profiles", chapter: "review", anchor: "toolbar-profile", phase: "detected", tab: "anonymize", placement: "bottom" },
  { id: "anonymize", chapter: "anonymize", anchor: "anonymize-bar", phase: "detected", tab: "anonymize", placement: "bottom", action: "anonymize" },
  { id: "mapping", chapter: "anonymize", anchor: "mapping-panel", phase: "anonymized", tab: "anonymize", placement: "left" },
  { id: "export", chapter: "anonymize", anchor: "export-actions", phase: "anonymized", tab: "anonymize", placement: "bottom", wide: true, illustration: "anonymize" },
  { id: "handoff", chapter: "roundtrip", anchor: "tab-deanonymize", phase: "anonymized", tab: "deanonymize", placement: "bottom" },
  { id: "restore", chapter: "roundtrip", anchor: "deanon-input", phase: "anonymized", tab: "deanonymize", placement: "top", wide: true, illustration: "restore" },
  { id: "depth", chapter: "more", anchor: "settings-depth", phase: "anonymized", tab: "settings", placement: "bottom", settingsGroup: "detection" },
  { id: "rules", chapter: "more", anchor: "settings-rules", phase: "anonymized", tab: "settings", placement: "top", settingsGroup: "detection" },
  { id: "finish", chapter: "finish", phase: "anonymized", tab: "anonymize" },
];

/** The chapters in the order of their first step. */
export const TOUR_CHAPTERS: readonly TourChapter[] = [...new Set(TOUR_STEPS.map((step) => step.chapter))];

export function nextTourStepIndex(index: number): number | null {
  return index + 1 < TOUR_STEPS.length ? index + 1 : null;
}

export function previousTourStepIndex(index: number): number | null {
  return index > 0 ? index - 1 : null;
}

/** The first later step of another chapter; none after the last chapter or for an index that names no step. */
export function skipChapterTarget(index: number): number | null {
  const chapter = TOUR_STEPS[index]?.chapter;
  if (chapter === undefined) return null;
  for (let i = index + 1; i < TOUR_STEPS.length; i += 1) if (TOUR_STEPS[i]!.chapter !== chapter) return i;
  return null;
}

export interface TourProgress {
  /** The step's 1-based position; 0 for an index that names no step. */
  overall: number;
  overallTotal: number;
  stepsInChapter: number;
}

export function tourProgress(index: number): TourProgress {
  const step = TOUR_STEPS[index];
  return {
    overall: step ? index + 1 : 0,
    overallTotal: TOUR_STEPS.length,
    stepsInChapter: step ? TOUR_STEPS.filter((s) => s.chapter === step.chapter).length : 0,
  };
}
