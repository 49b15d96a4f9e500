import { isDetectionVisible, type TypeFilter, type VisibilityFinding } from "../../domain/detectionVisibility";

export interface AnonymizeCounts {
  confirmed: number;
  pending: number;
  /** What the anonymization will replace: visible confirmed and pending findings. */
  ready: number;
  /** Every rejected finding, whatever the filters say. */
  rejected: number;
}

export function anonymizeCounts(
  detections: readonly VisibilityFinding[],
  enabledTypes: TypeFilter,
  threshold: number,
  disabledLabels: TypeFilter,
): AnonymizeCounts {
  let confirmed = 0;
  let pending = 0;
  let rejected = 0;
  for (const detection of detections) {
    if (detection.status === "rejected") {
      rejected += 1;
      continue;
    }
    if (!isDetectionVisible(detection, enabledTypes, threshold, disabledLabels)) continue;
    if (detection.status === "confirmed") confirmed += 1;
    else if (detection.status === "pending") pending += 1;
  }
  return { confirmed, pending, ready: confirmed + pending, rejected };
}
