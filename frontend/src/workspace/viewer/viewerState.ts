// What the viewer derives from the stores: its mode, the label choices, the
// re-detect notice and the document's warning lines.
import type { DetectionInputs, DocumentWarning, Rule } from "../../api";
import { customLabelOf } from "../../domain/detectionVisibility";
import { oncePerObject } from "../../domain/oncePerObject";
import type { WorkspaceDetection } from "../../stores/detectionStore";

export type ViewerMode = "none" | "plain" | "review" | "result";

export function viewerMode(facts: {
  text: string | null;
  documentId: string | null;
  anonymizedText: string | null;
  stage: string;
}): ViewerMode {
  if (!facts.text) return "none";
  if (facts.anonymizedText !== null && facts.documentId !== null) return "result";
  if (facts.stage !== "idle" && facts.anonymizedText === null) return "review";
  return "plain";
}

/** Plain code-unit order, the same in every language. */
function sortedDistinct(values: Iterable<string>): string[] {
  return [...new Set(values)].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/**
 * The custom labels present on the document's OTHER findings, looked for
 * once per findings list: the toolbar and the viewer both ask for them.
 */
export const detectionLabels = oncePerObject((detections: readonly WorkspaceDetection[]): readonly string[] => {
  const labels: string[] = [];
  for (const detection of detections) {
    if (detection.pii_type !== "OTHER") continue;
    const label = customLabelOf(detection);
    if (label) labels.push(label);
  }
  return sortedDistinct(labels);
});

export interface RuleFacts {
  /** Every rule's label, on or off. */
  labels: string[];
  /** The enabled rules' ids, sorted as text, joined by ",". */
  signature: string;
}

export function ruleFacts(rules: ReadonlyArray<Pick<Rule, "id" | "label" | "enabled">>): RuleFacts {
  return {
    labels: sortedDistinct(rules.map((rule) => rule.label ?? "").filter((label) => label !== "")),
    signature: sortedDistinct(rules.filter((rule) => rule.enabled).map((rule) => String(rule.id))).join(","),
  };
}

export function labelChoices(fromDetections: readonly string[], fromRules: readonly string[]): string[] {
  return sortedDistinct([...fromDetections, ...fromRules]);
}

/** The findings were made with other settings or rules than the current ones. */
export function isRedetectPending(
  inputs: DetectionInputs | null,
  current: { language: string; depth: string; ruleSignature: string | null },
): boolean {
  if (!inputs || current.ruleSignature === null) return false;
  return inputs.language !== current.language || inputs.depth !== current.depth || inputs.ruleSig !== current.ruleSignature;
}

export function isOcrExtracted(extractionMethod: string | null): boolean {
  return !!extractionMethod && extractionMethod.includes("ocr");
}

/**
 * The document's warnings as the viewer lists them: a text-recognition note
 * first when the text was recognised and no such warning came with it.
 */
export function documentWarnings(warnings: readonly DocumentWarning[], extractionMethod: string | null): DocumentWarning[] {
  if (!isOcrExtracted(extractionMethod) || warnings.some((w) => w.code.startsWith("OCR_APPLIED"))) return [...warnings];
  const code = extractionMethod === "pdf_ocr" ? "OCR_APPLIED" : "OCR_APPLIED_PARTIAL";
  return [{ code, message: "" }, ...warnings];
}
