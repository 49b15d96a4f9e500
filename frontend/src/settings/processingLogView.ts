import type { ChainVerification, ProcessingLogEntry, ProcessingLogFilters } from "../api";

/** The colour of a row's dot: what an operation did to the user's data at a glance. */
export type OperationTone = "grey" | "green" | "blue" | "red";

const OPERATION_TONES: Readonly<Record<string, OperationTone>> = {
  document_anonymized: "green",
  document_exported: "green",
  text_deanonymized: "green",
  file_deanonymized: "green",
  mapping_exported: "blue",
  certificate_generated: "blue",
  log_exported: "blue",
  mapping_destroyed: "red",
  document_deleted: "red",
  document_purged: "red",
  project_deleted: "red",
  delete_all_data: "red",
};

/** Grey for every operation not named, unknown ones included. */
export function operationTone(operation: string): OperationTone {
  return OPERATION_TONES[operation] ?? "grey";
}

export type ChainTone = "green" | "red" | "amber" | "grey";

const CHAIN_TONES: Readonly<Record<ChainVerification["status"], ChainTone>> = {
  ok: "green",
  broken: "red",
  head_mismatch: "amber",
  head_unverifiable: "grey",
};

/** The badge colour of a verification; none for a status this build does not know. */
export function chainTone(status: string): ChainTone | undefined {
  return CHAIN_TONES[status as ChainVerification["status"]];
}

/** What the filter controls hold; "__all__" selects every project or operation, "" no date bound. */
export interface ProcessingLogFilterState {
  project: string;
  operation: string;
  from: string;
  to: string;
}

export const ALL = "__all__";

export const NO_FILTERS: ProcessingLogFilterState = { project: ALL, operation: ALL, from: "", to: "" };

export function filtersOf(state: ProcessingLogFilterState): ProcessingLogFilters {
  const filters: ProcessingLogFilters = {};
  if (state.project !== ALL) filters.projectId = state.project;
  if (state.operation !== ALL) filters.operation = state.operation;
  if (state.from) filters.dateFrom = state.from;
  if (state.to) filters.dateTo = state.to;
  return filters;
}

/**
 * The held list with a further page below it and the entries written since
 * above it, none twice. Pages are counted from the newest entry, so an entry
 * written since the last page (an export writes one) shifts the next page by
 * one: the page repeats a held row, and the new entry is only found on top.
 */
export function mergeIntoHeld(
  held: readonly ProcessingLogEntry[],
  page: readonly ProcessingLogEntry[],
  writtenSince: readonly ProcessingLogEntry[] = [],
): ProcessingLogEntry[] {
  const seen = new Set(held.map((entry) => entry.seq));
  const unseen = (entry: ProcessingLogEntry) => {
    if (seen.has(entry.seq)) return false;
    seen.add(entry.seq);
    return true;
  };
  const above = writtenSince.filter(unseen);
  return [...above, ...held, ...page.filter(unseen)];
}

/** The file name an export proposes: today's date in UTC. */
export function processingLogFileName(format: "csv" | "pdf", now: Date = new Date()): string {
  return `processing-log_${now.toISOString().slice(0, 10)}.${format}`;
}

function valueText(value: unknown): string {
  return typeof value === "object" && value !== null ? JSON.stringify(value) : String(value);
}

/** The row's second line: project, document and details, "–" when the entry names none of them. */
export function entrySummary(entry: ProcessingLogEntry): string {
  const parts: string[] = [];
  const project = entry.project_name || entry.project_id;
  if (project) parts.push(project);
  const document = entry.document_filename || (entry.document_id ? `${entry.document_id.slice(0, 8)}…` : "");
  if (document) parts.push(document);
  const details = Object.entries(entry.details ?? {}).map(([key, value]) => `${key}=${valueText(value)}`);
  if (details.length > 0) parts.push(details.join(" · "));
  return parts.length > 0 ? parts.join(" · ") : "–";
}

const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

/** "5 minutes ago", "yesterday", or the date after 30 days; in the runtime's locale, not the interface language. */
export function formatRelativeTime(timestamp: string, now: number = Date.now()): string {
  const then = new Date(timestamp);
  const elapsed = now - then.getTime();
  const words = new Intl.RelativeTimeFormat(undefined, { numeric: "auto" });
  if (elapsed < MINUTE_MS) return words.format(0, "minute");
  if (elapsed < HOUR_MS) return words.format(-Math.floor(elapsed / MINUTE_MS), "minute");
  if (elapsed < DAY_MS) return words.format(-Math.floor(elapsed / HOUR_MS), "hour");
  if (elapsed < 30 * DAY_MS) return words.format(-Math.floor(elapsed / DAY_MS), "day");
  return then.toLocaleDateString();
}
