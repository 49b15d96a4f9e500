import { withQuery } from "./paths";
import type { Transport } from "./transport";

/** The operations of the log, in the order of the operation filter. */
export const PROCESSING_LOG_OPERATIONS = [
  "document_created",
  "detection_completed",
  "document_anonymized",
  "document_exported",
  "text_deanonymized",
  "file_deanonymized",
  "mapping_exported",
  "mapping_destroyed",
  "certificate_generated",
  "log_exported",
  "document_deleted",
  "document_purged",
  "project_created",
  "project_deleted",
  "delete_all_data",
  "rule_created",
  "rule_updated",
  "rule_deleted",
  "rules_imported",
  "rules_exported",
  "crash_reporting_enabled",
  "crash_reporting_disabled",
  "profile_created",
  "profile_updated",
  "profile_deleted",
  "profile_applied",
] as const;

/** The most entries the backend lists in one request. */
export const PROCESSING_LOG_MAX_LIMIT = 500;

export interface ProcessingLogEntry {
  seq: number;
  /** One of `PROCESSING_LOG_OPERATIONS`, or a newer name shown as it stands. */
  operation: string;
  created_at: string;
  project_id?: string;
  project_name?: string;
  document_id?: string;
  document_filename?: string;
  details?: Record<string, unknown>;
}

export interface ProcessingLogPage {
  entries: ProcessingLogEntry[];
  /** All entries that match the filters. */
  total: number;
}

export interface ChainVerification {
  status: "ok" | "broken" | "head_mismatch" | "head_unverifiable";
  first_broken_seq?: number;
}

/** Filters of the log; the days are the chosen calendar days as "YYYY-MM-DD". */
export interface ProcessingLogFilters {
  projectId?: string;
  operation?: string;
  dateFrom?: string;
  dateTo?: string;
}

/** The calendar day after `day` ("YYYY-MM-DD"), in UTC day arithmetic. */
export function nextDay(day: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  if (!match) throw new RangeError(`not a day: "${day}"`);
  const [, year, month, date] = match.map(Number) as [number, number, number, number];
  return new Date(Date.UTC(year, month - 1, date + 1)).toISOString().slice(0, 10);
}

/**
 * The filter part of the query, in its fixed order. The range ends before the
 * start of the day after the last chosen day, so that day is included whole.
 */
export function processingLogFilterQuery(filters: ProcessingLogFilters = {}): URLSearchParams {
  const query = new URLSearchParams();
  if (filters.projectId) query.set("project_id", filters.projectId);
  if (filters.operation) query.set("operation", filters.operation);
  if (filters.dateFrom) query.set("date_from", `${filters.dateFrom}T00:00:00`);
  if (filters.dateTo) query.set("date_to", `${nextDay(filters.dateTo)}T00:00:00`);
  return query;
}

export function processingLogListPath(filters?: ProcessingLogFilters, limit = 50, offset = 0): string {
  const query = processingLogFilterQuery(filters);
  query.set("limit", String(limit));
  query.set("offset", String(offset));
  return withQuery("/processing-log", query);
}

export function processingLogExportPath(
  format: "csv" | "pdf",
  lang: "de" | "en",
  filters?: ProcessingLogFilters,
): string {
  const query = processingLogFilterQuery(filters);
  query.set("format", format);
  query.set("lang", lang);
  return withQuery("/processing-log/export", query);
}

export function createProcessingLogApi(t: Transport) {
  return {
    async list(filters?: ProcessingLogFilters, limit = 50, offset = 0, signal?: AbortSignal) {
      return t.requestJson<ProcessingLogPage>(processingLogListPath(filters, limit, offset), { signal });
    },

    async verify() {
      return t.requestJson<ChainVerification>("/processing-log/verify");
    },

    async export(format: "csv" | "pdf", lang: "de" | "en", filters?: ProcessingLogFilters) {
      return t.requestBlob(processingLogExportPath(format, lang, filters), "Log export failed");
    },
  };
}
