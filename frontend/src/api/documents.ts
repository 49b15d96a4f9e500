import { route } from "./paths";
import type { Transport } from "./transport";

export type DocumentStatus = "uploaded" | "detecting" | "detected" | "anonymized" | "purged";

/** An extraction warning; `message` is shown when the catalogue has no text for `code`. */
export interface DocumentWarning {
  code: string;
  message: string;
  params?: Record<string, unknown>;
}

/** The settings the last detection run used; `ruleSig` is the sorted enabled rule ids joined by ",". */
export interface DetectionInputs {
  language: "de" | "en" | "both";
  depth: "thorough" | "fast";
  ruleSig: string;
}

export interface QualityWarning {
  stage: string;
  code: string;
  message: string;
}

export interface QualityReport {
  warnings: QualityWarning[];
  rule_budget_exhausted: boolean;
  unresolved_surfaces: string[];
}

export interface DocumentRecord {
  id: string;
  text: string;
  filename: string | null;
  mime_type: string;
  char_count: number;
  page_count?: number;
  warnings?: DocumentWarning[];
  extraction_method?: string;
  status: DocumentStatus;
  detection_inputs?: DetectionInputs;
  quality?: QualityReport;
}

export interface UploadOptions {
  /** Only during a batch: the batch item this upload belongs to. */
  batchItemId?: string;
}

export function createDocumentsApi(t: Transport) {
  return {
    async paste(text: string, filename?: string, projectId?: string, signal?: AbortSignal) {
      return t.requestJson<DocumentRecord>("/documents/paste", {
        method: "POST",
        json: { text, filename, project_id: projectId },
        signal,
      });
    },

    async sample(lang: "de" | "en", projectId?: string, signal?: AbortSignal) {
      return t.requestJson<DocumentRecord>("/documents/sample", {
        method: "POST",
        json: { lang, project_id: projectId },
        signal,
      });
    },

    async upload(file: File, projectId?: string, signal?: AbortSignal, options: UploadOptions = {}) {
      return t.postMultipart<DocumentRecord>("/documents/upload", {
        file,
        defaultType: "application/octet-stream",
        fields: [
          ["project_id", projectId ?? "default"],
          ["batch_item_id", options.batchItemId],
        ],
        fallback: "Upload failed",
        signal,
        wrapNetworkErrors: true,
      });
    },

    async get(id: string, signal?: AbortSignal) {
      return t.requestJson<DocumentRecord>(route`/documents/${id}`, { signal });
    },

    async delete(id: string) {
      return t.requestJson<unknown>(route`/documents/${id}`, { method: "DELETE" });
    },

    /** Removes the original text and keeps the mapping unless `purgeMapping`. */
    async purge(id: string, purgeMapping = false) {
      return t.requestJson<unknown>(route`/documents/${id}/purge`, {
        method: "POST",
        json: { purge_mapping: purgeMapping },
      });
    },
  };
}
