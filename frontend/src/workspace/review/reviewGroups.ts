// How the review panel orders the findings: groups by type and custom label,
// entities folded into clusters, and the findings below the threshold apart.
import { customLabelOf, isBelowThreshold, isHiddenByType, type TypeFilter } from "../../domain/detectionVisibility";
import { ALL_PII_TYPES, type PiiType } from "../../domain/piiTypes";
import type { WorkspaceDetection } from "../../stores/detectionStore";

export interface ReviewGroup {
  /** The type, or for a label group "label:" and the label. */
  key: string;
  type: PiiType;
  /** Set for a custom-label group (drawn with OTHER's colours). */
  customLabel: string | null;
  detections: WorkspaceDetection[];
}

export interface ReviewGrouping {
  /** Type groups in canonical order, then label groups by label. */
  groups: ReviewGroup[];
  /** Pending findings below the threshold that pass the filters, in list order. */
  possible: WorkspaceDetection[];
  /** Single findings and distinct clusters, counted per group. */
  visibleCount: number;
}

function labelOf(detection: WorkspaceDetection): string | null {
  return detection.pii_type === "OTHER" ? customLabelOf(detection) || null : null;
}

function byText(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

export function groupDetections(
  detections: readonly WorkspaceDetection[],
  threshold: number,
  enabledTypes: TypeFilter,
  disabledLabels: TypeFilter = [],
): ReviewGrouping {
  const types = new Set(enabledTypes);
  const offLabels = new Set(disabledLabels);
  const byType = new Map<string, WorkspaceDetection[]>();
  const byLabel = new Map<string, WorkspaceDetection[]>();
  const possible: WorkspaceDetection[] = [];
  for (const detection of detections) {
    const label = labelOf(detection);
    if (isHiddenByType(detection.pii_type, label, types, offLabels)) continue;
    if (detection.status === "pending" && isBelowThreshold(detection.confidence, threshold)) {
      possible.push(detection);
      continue;
    }
    const [groups, key] = label ? [byLabel, label] : [byType, detection.pii_type];
    const list = groups.get(key);
    if (list) list.push(detection);
    else groups.set(key, [detection]);
  }

  const groups: ReviewGroup[] = [];
  for (const type of ALL_PII_TYPES) {
    const list = byType.get(type);
    if (list) groups.push({ key: type, type, customLabel: null, detections: list });
  }
  // Types outside the canonical list still get a group, after the known ones.
  for (const [type, list] of byType) {
    if (!(ALL_PII_TYPES as readonly string[]).includes(type)) {
      groups.push({ key: type, type: type as PiiType, customLabel: null, detections: list });
    }
  }
  for (const label of [...byLabel.keys()].sort(byText)) {
    groups.push({ key: `label:${label}`, type: "OTHER", customLabel: label, detections: byLabel.get(label)! });
  }

  let visibleCount = 0;
  for (const group of groups) {
    const clusters = new Set<string>();
    for (const detection of group.detections) {
      const cluster = detection.cluster_id ?? null;
      if (cluster === null) visibleCount += 1;
      else clusters.add(cluster);
    }
    visibleCount += clusters.size;
  }
  return { groups, possible, visibleCount };
}

export type ReviewItem =
  | { kind: "single"; key: string; detection: WorkspaceDetection }
  | { kind: "cluster"; key: string; occurrences: WorkspaceDetection[] };

/**
 * A group's cards: members of one cluster together (sorted by start), every
 * other finding alone; by first start, clusters before single findings at
 * equal starts. A cluster with one member here is a single card.
 */
export function groupItems(detections: readonly WorkspaceDetection[]): ReviewItem[] {
  const clusters = new Map<string, WorkspaceDetection[]>();
  const singles: WorkspaceDetection[] = [];
  for (const detection of detections) {
    const cluster = detection.cluster_id ?? null;
    if (cluster === null) {
      singles.push(detection);
      continue;
    }
    const members = clusters.get(cluster);
    if (members) members.push(detection);
    else clusters.set(cluster, [detection]);
  }
  const clusterItems: ReviewItem[] = [...clusters].map(([id, members]) => {
    const occurrences = [...members].sort((a, b) => a.start - b.start);
    return occurrences.length > 1
      ? { kind: "cluster", key: `cluster:${id}`, occurrences }
      : { kind: "single", key: occurrences[0]!.id, detection: occurrences[0]! };
  });
  const singleItems: ReviewItem[] = singles.map((detection) => ({ kind: "single", key: detection.id, detection }));
  const firstStart = (item: ReviewItem) => (item.kind === "single" ? item.detection.start : item.occurrences[0]!.start);
  // Stable sort: clusters come first in the list, each kind in order of first appearance.
  return [...clusterItems, ...singleItems].sort((a, b) => firstStart(a) - firstStart(b));
}

export const SOURCE_LABEL_KEYS = {
  pattern: "review.sourcePattern",
  ner: "review.sourceNer",
  slm: "review.sourceSlm",
  manual: "review.sourceManual",
  rule: "review.sourceRule",
} as const;

/** "pattern,ner" → "Pattern match · Model"; unknown sources unchanged, repeated names once. */
export function sourceLabel(source: string, translate: (key: (typeof SOURCE_LABEL_KEYS)[keyof typeof SOURCE_LABEL_KEYS]) => string): string {
  const names: string[] = [];
  for (const piece of source.split(",")) {
    const name = piece.trim();
    if (name === "") continue;
    const key = Object.hasOwn(SOURCE_LABEL_KEYS, name) ? SOURCE_LABEL_KEYS[name as keyof typeof SOURCE_LABEL_KEYS] : null;
    const shown = key ? translate(key) : name;
    if (!names.includes(shown)) names.push(shown);
  }
  return names.join(" · ");
}

export type ConfidenceBand = "high" | "medium" | "low";

export function confidenceBand(confidence: number): ConfidenceBand {
  if (confidence >= 0.9) return "high";
  if (confidence >= 0.6) return "medium";
  return "low";
}

/** Whether the finding is OTHER with a custom label, and which. */
export function detectionCustomLabel(detection: WorkspaceDetection): string | null {
  return labelOf(detection);
}
