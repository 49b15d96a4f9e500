// The placeholder preview: what anonymizing with the current filters would
// put in place of each finding, built in the page without asking the backend.
import { customLabelOf, isDetectionVisible, type TypeFilter } from "../../domain/detectionVisibility";
import { entityLabelKey, placeholder, PLACEHOLDER_TAGS } from "../../domain/placeholders";
import type { WorkspaceDetection } from "../../stores/detectionStore";
import { byStart, segmentText, type TextSegment } from "../text/paragraphs";

/** Finding id → placeholder, for the findings the preview replaces. */
export type PlaceholderMap = ReadonlyMap<string, string>;

export const NO_PLACEHOLDERS: PlaceholderMap = new Map();

function prefixOf(detection: WorkspaceDetection, labels: ReadonlyMap<string, string>): string {
  const override = labels.get(entityLabelKey(detection.pii_type, detection.text));
  if (override !== undefined) return override;
  if (detection.pii_type === "OTHER") {
    const label = customLabelOf(detection);
    if (label) return label;
  }
  return (PLACEHOLDER_TAGS as Readonly<Record<string, string>>)[detection.pii_type] ?? "OTHER";
}

/**
 * Numbers the shown findings per prefix in text order: every finding gets a
 * number of its own, and one prefix text shares one counter whatever gave it.
 */
export function buildPreviewPlaceholders(
  detections: readonly WorkspaceDetection[],
  enabledTypes: TypeFilter,
  threshold: number,
  disabledLabels: TypeFilter = [],
  labels: ReadonlyMap<string, string> = new Map(),
): PlaceholderMap {
  const types = new Set(enabledTypes);
  const offLabels = new Set(disabledLabels);
  const shown = byStart(detections.filter((d) => isDetectionVisible(d, types, threshold, offLabels)));
  const counters = new Map<string, number>();
  const map = new Map<string, string>();
  for (const detection of shown) {
    const prefix = prefixOf(detection, labels);
    const number = (counters.get(prefix) ?? 0) + 1;
    counters.set(prefix, number);
    map.set(detection.id, placeholder(prefix, number));
  }
  return map;
}

/**
 * A paragraph's pieces in the preview. Clipping happens over every finding
 * first, so a hidden earlier finding still clips a shown later one; then a
 * shown finding shows its placeholder and a hidden one its own characters.
 */
export function previewSegments(
  text: string,
  offset: number,
  detections: readonly WorkspaceDetection[],
  placeholders: PlaceholderMap,
): TextSegment<WorkspaceDetection>[] {
  return segmentText(text, offset, detections).map((segment) => {
    if (segment.type === "text") return segment;
    const shown = placeholders.get(segment.detection.id);
    if (shown !== undefined) return { ...segment, text: shown };
    return { type: "text", text: segment.text, start: segment.start, end: segment.end };
  });
}
