import type { PiiType } from "./piiTypes";

/** What the visibility rule reads of a finding. */
export interface VisibilityFinding {
  pii_type: PiiType;
  confidence: number;
  status: string;
  metadata_json?: string | null;
}

export type TypeFilter = ReadonlySet<string> | readonly string[];

function has(filter: TypeFilter, value: string): boolean {
  return Array.isArray(filter) ? filter.includes(value) : (filter as ReadonlySet<string>).has(value);
}

// Every change of a finding makes a new object, so a label remembered for an
// object can never be stale; the weak map lets dropped findings go.
const labelCache = new WeakMap<object, string | null>();

function readCustomLabel(metadataJson: string | null | undefined): string | null {
  if (!metadataJson) return null;
  try {
    const metadata: unknown = JSON.parse(metadataJson);
    if (typeof metadata !== "object" || metadata === null || Array.isArray(metadata)) return null;
    const label = (metadata as Record<string, unknown>).custom_label;
    return typeof label === "string" ? label : null;
  } catch {
    return null;
  }
}

/** The custom label an "OTHER" finding carries in its metadata, or null. */
export function customLabelOf(finding: Pick<VisibilityFinding, "metadata_json">): string | null {
  const cached = labelCache.get(finding);
  if (cached !== undefined) return cached;
  const label = readCustomLabel(finding.metadata_json);
  labelCache.set(finding, label);
  return label;
}

/**
 * Whether the type filter hides a finding: a labelled "OTHER" finding is
 * switched by its label alone, every other finding by its type.
 */
export function isHiddenByType(
  piiType: string,
  customLabel: string | null,
  enabledTypes: TypeFilter,
  disabledLabels: TypeFilter,
): boolean {
  if (piiType === "OTHER" && customLabel) return has(disabledLabels, customLabel);
  return !has(enabledTypes, piiType);
}

/** Below the threshold; a confidence equal to it counts as reaching it. */
export function isBelowThreshold(confidence: number, threshold: number): boolean {
  return confidence < threshold;
}

/**
 * Whether a finding counts as shown (and is anonymized): never when rejected;
 * not when the type filter hides it; otherwise when confirmed or confident
 * enough.
 */
export function isDetectionVisible(
  finding: VisibilityFinding,
  enabledTypes: TypeFilter,
  threshold: number,
  disabledLabels: TypeFilter = [],
): boolean {
  if (finding.status === "rejected") return false;
  const label = finding.pii_type === "OTHER" ? customLabelOf(finding) : null;
  if (isHiddenByType(finding.pii_type, label, enabledTypes, disabledLabels)) return false;
  return finding.status === "confirmed" || !isBelowThreshold(finding.confidence, threshold);
}
