import type { RestorabilityReport } from "../api/anonymization";

/** What a finished check shows: a note that nothing was checked, a note that all is well, or the report. */
export type RestorabilityOutcome =
  | { kind: "nothingChecked" }
  | { kind: "allRestorable"; count: number }
  | { kind: "needsAttention" };

/**
 * Destroyed mappings alone never call for the report: the user chose them,
 * and with nothing checked they have no document to concern.
 */
export function restorabilityOutcome(report: RestorabilityReport): RestorabilityOutcome {
  if (report.checked === 0) return { kind: "nothingChecked" };
  if (report.findings.length === 0 && report.mapping_findings.length === 0) {
    return { kind: "allRestorable", count: report.checked };
  }
  return { kind: "needsAttention" };
}
