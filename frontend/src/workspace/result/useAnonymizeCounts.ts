import { useMemo } from "react";
import type { TypeFilter, VisibilityFinding } from "../../domain/detectionVisibility";
import { AnonymizeCountIndex, type AnonymizeCounts } from "./anonymizeCounts";

/** The anonymize counts, indexed once per findings list and looked up per filter change. */
export function useAnonymizeCounts(
  detections: readonly VisibilityFinding[],
  enabledTypes: TypeFilter,
  threshold: number,
  disabledLabels: TypeFilter,
): AnonymizeCounts {
  const index = useMemo(() => AnonymizeCountIndex.of(detections), [detections]);
  return useMemo(() => index.counts(enabledTypes, threshold, disabledLabels), [index, enabledTypes, threshold, disabledLabels]);
}
