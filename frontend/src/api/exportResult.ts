/** Interactive PDF content the export removed; `invalid` when the header could not be read. */
export interface InteractiveRemoved {
  links: number;
  form_fields: number;
  annotations: number;
  active_content: number;
  attachments: number;
  invalid: boolean;
}

/** The exported file and what the export tells about it in its headers. */
export interface ExportResult {
  blob: Blob;
  layoutAdjusted: boolean;
  redactedScan: boolean;
  attachmentsReplaced: number;
  interactiveRemoved: InteractiveRemoved;
  qualityStatus: string;
  warningCodes: string[];
}

const INTERACTIVE_KINDS = ["links", "form_fields", "annotations", "active_content", "attachments"] as const;

function noneRemoved(invalid: boolean): InteractiveRemoved {
  return { links: 0, form_fields: 0, annotations: 0, active_content: 0, attachments: 0, invalid };
}

/**
 * Reads `X-Tavrin-Interactive-Removed`: a JSON object of whole, non-negative,
 * exactly representable counts under the five known keys. Anything else is
 * reported as unreadable rather than guessed at.
 */
export function parseInteractiveRemoved(header: string | null): InteractiveRemoved {
  if (header === null) return noneRemoved(false);
  let parsed: unknown;
  try {
    parsed = JSON.parse(header);
  } catch {
    return noneRemoved(true);
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return noneRemoved(true);
  const counts = parsed as Record<string, unknown>;
  const known: readonly string[] = INTERACTIVE_KINDS;
  if (Object.keys(counts).some((key) => !known.includes(key))) return noneRemoved(true);
  const result = noneRemoved(false);
  for (const kind of INTERACTIVE_KINDS) {
    const value = kind in counts ? counts[kind] : 0;
    if (typeof value !== "number" || !Number.isSafeInteger(value) || value < 0) return noneRemoved(true);
    result[kind] = value;
  }
  return result;
}

/** Reads `X-Tavrin-Warning-Codes`: a JSON list whose text elements are the codes. */
export function parseWarningCodes(header: string | null): string[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(header ?? "[]");
  } catch {
    return ["QUALITY_METADATA_INVALID"];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((code): code is string => typeof code === "string");
}

/** A count header: a whole non-negative number, else 0. */
function countHeader(header: string | null): number {
  const text = header?.trim() ?? "";
  if (!/^\d+$/.test(text)) return 0;
  const value = Number(text);
  return Number.isSafeInteger(value) ? value : 0;
}

export async function readExportResult(response: Response): Promise<ExportResult> {
  const header = (name: string) => response.headers.get(name);
  return {
    layoutAdjusted: header("X-Tavrin-Layout-Adjusted") === "1",
    redactedScan: header("X-Tavrin-Redacted-Scan") === "1",
    attachmentsReplaced: countHeader(header("X-Tavrin-Attachments-Replaced")),
    interactiveRemoved: parseInteractiveRemoved(header("X-Tavrin-Interactive-Removed")),
    qualityStatus: header("X-Tavrin-Quality-Status") ?? "unverified",
    warningCodes: parseWarningCodes(header("X-Tavrin-Warning-Codes")),
    blob: await response.blob(),
  };
}
