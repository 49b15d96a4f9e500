import { useMemo } from "react";
import type { TypeFilter, VisibilityFinding } from "../../domain/detectionVisibility";
import { oncePerObject } from "../../domain/oncePerObject";
import { AnonymizeCountIndex, type AnonymizeCounts } from "./anonymizeCounts";

/**
 * The index of a findings list, kept with the list rather than in the render:
 * the bar is first drawn in an interruptible render, and one that starts over
 * would otherwise sort every finding again each time.
 */
const indexOf = oncePerObject((detections: readonly VisibilityFinding[]) => AnonymizeCountIndex.of(detections));

/** The anonymize counts, indexed once per findings list and looked up per filter change. */
export function useAnonymizeCounts(
  detections: readonly VisibilityFinding[],
  enabledTypes: TypeFilter,
  threshold: number,
  disabledLabels: TypeFilter,
): AnonymizeCounts {
  const index = indexOf(detections);
  return useMemo(() => index.counts(enabledTypes, threshold, disabledLabels), [index, enabledTypes, threshold, disabledLabels]);
}
