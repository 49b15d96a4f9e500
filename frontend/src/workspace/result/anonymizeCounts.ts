import { customLabelOf, isBelowThreshold, isHiddenByType, type TypeFilter, type VisibilityFinding } from "../../domain/detectionVisibility";

export interface AnonymizeCounts {
  confirmed: number;
  pending: number;
  /** What the anonymization will replace: visible confirmed and pending findings. */
  ready: number;
  /** Every rejected finding, whatever the filters say. */
  rejected: number;
}

/** The findings of one type, or of one custom label, as the filters see them. */
interface FilterGroup {
  type: string;
  label: string | null;
  confirmed: number;
  /** The pending findings' confidences, ascending. */
  pending: number[];
}

/** How many of the ascending values lie below the threshold (`isBelowThreshold`). */
function countBelow(values: readonly number[], threshold: number): number {
  let low = 0;
  let high = values.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (isBelowThreshold(values[middle]!, threshold)) low = middle + 1;
    else high = middle;
  }
  return low;
}

/**
 * A findings list sorted once by filter group and confidence, so the counts
 * for a threshold or a type filter are found with a search per group rather
 * than a pass over every finding: a slider step costs the same for ten
 * findings as for ten thousand.
 */
export class AnonymizeCountIndex {
  private constructor(
    private readonly groups: readonly FilterGroup[],
    private readonly rejected: number,
  ) {}

  static of(detections: readonly VisibilityFinding[]): AnonymizeCountIndex {
    const groups = new Map<string, FilterGroup>();
    let rejected = 0;
    for (const detection of detections) {
      if (detection.status === "rejected") {
        rejected += 1;
        continue;
      }
      if (detection.status !== "confirmed" && detection.status !== "pending") continue;
      const label = detection.pii_type === "OTHER" ? customLabelOf(detection) || null : null;
      const key = label === null ? detection.pii_type : `label:${label}`;
      let group = groups.get(key);
      if (!group) {
        group = { type: detection.pii_type, label, confirmed: 0, pending: [] };
        groups.set(key, group);
      }
      if (detection.status === "confirmed") group.confirmed += 1;
      else group.pending.push(detection.confidence);
    }
    for (const group of groups.values()) group.pending.sort((a, b) => a - b);
    return new AnonymizeCountIndex([...groups.values()], rejected);
  }

  counts(enabledTypes: TypeFilter, threshold: number, disabledLabels: TypeFilter): AnonymizeCounts {
    let confirmed = 0;
    let pending = 0;
    for (const group of this.groups) {
      if (isHiddenByType(group.type, group.label, enabledTypes, disabledLabels)) continue;
      confirmed += group.confirmed;
      pending += group.pending.length - countBelow(group.pending, threshold);
    }
    return { confirmed, pending, ready: confirmed + pending, rejected: this.rejected };
  }
}

/** The counts of a list under the filters, as `isDetectionVisible` decides each finding. */
export function anonymizeCounts(
  detections: readonly VisibilityFinding[],
  enabledTypes: TypeFilter,
  threshold: number,
  disabledLabels: TypeFilter,
): AnonymizeCounts {
  return AnonymizeCountIndex.of(detections).counts(enabledTypes, threshold, disabledLabels);
}
