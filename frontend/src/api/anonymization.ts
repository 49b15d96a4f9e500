import type { PiiType } from "../domain/piiTypes";
import type { DocumentWarning } from "./documents";
import { readExportResult } from "./exportResult";
import { route, withQuery } from "./paths";
import type { Transport } from "./transport";

export type ExportFormat = "txt" | "docx" | "pdf" | "eml" | "csv" | "rtf" | "odt" | "xlsx";

export interface MappingEntry {
  placeholder: string;
  original_text: string;
  pii_type: PiiType;
  occurrences: number;
  /** The custom prefix the placeholder uses, if any; the mapping panel groups by it. */
  label: string | null;
  superseded_by: string | null;
}

export interface EntityCluster {
  id: string;
  canonical_text: string;
  pii_type: PiiType;
  placeholder: string;
  member_texts: string[];
  detection_count: number;
}

export interface AnonymizationStats {
  total_replacements: number;
  unique_entities: number;
  pii_types_found: PiiType[];
}

export interface AnonymizationResult {
  anonymized_text: string;
  mapping: MappingEntry[];
  clusters: EntityCluster[];
  stats: AnonymizationStats;
  project_id: string;
}

export interface ExportQuality {
  requires_confirmation: boolean;
  status: string;
  warning_codes: string[];
  unresolved_surfaces: string[];
}

export interface DeanonymizeResult {
  restored_text: string;
  replacements_made: number;
  unmatched_placeholders: string[];
  exact_restore: boolean;
}

export interface RestoredDownload {
  file_base64: string;
  mime_type: string;
  filename: string;
  format: string;
}

export interface DeanonymizeFileResult extends DeanonymizeResult {
  input_text: string;
  download?: RestoredDownload;
  warnings?: DocumentWarning[];
}

export type RestorabilityStatus = "stale" | "drift" | "restore_mismatch" | "text_unreadable";

export interface RestorabilityFinding {
  document_id: string;
  filename: string | null;
  project_name?: string;
  status: RestorabilityStatus;
}

export interface MappingFinding {
  project_id: string;
  project_name: string;
  affected_documents: number;
}

export interface DestroyedProject {
  project_id: string;
  project_name: string;
  destroyed_at: string;
}

export interface RestorabilityReport {
  checked: number;
  ok: number;
  findings: RestorabilityFinding[];
  mapping_findings: MappingFinding[];
  destroyed_projects: DestroyedProject[];
}

export function createAnonymizationApi(t: Transport) {
  return {
    /**
     * Types and threshold are left out when not given; `disabled_labels` is
     * sent only when it names at least one label.
     */
    async anonymize(
      id: string,
      enabledTypes?: readonly PiiType[],
      threshold?: number,
      disabledLabels?: readonly string[],
      signal?: AbortSignal,
    ) {
      return t.requestJson<AnonymizationResult>(route`/documents/${id}/anonymize`, {
        method: "POST",
        json: {
          enabled_types: enabledTypes,
          confidence_threshold: threshold,
          disabled_labels: disabledLabels && disabledLabels.length > 0 ? disabledLabels : undefined,
        },
        signal,
      });
    },

    async getAnonymized(id: string, signal?: AbortSignal) {
      return t.requestJson<AnonymizationResult>(route`/documents/${id}/anonymized`, { signal });
    },

    async exportQuality(id: string, format: ExportFormat) {
      const query = new URLSearchParams({ format });
      return t.requestJson<ExportQuality>(withQuery(route`/documents/${id}/export-quality`, query));
    },

    async exportDocument(id: string, format: ExportFormat, confirmUnverified: boolean) {
      const query = new URLSearchParams({ format, confirm_unverified: String(confirmUnverified) });
      const response = await t.requestDownload(withQuery(route`/documents/${id}/export`, query), "Export failed");
      return readExportResult(response);
    },

    async deanonymize(projectId: string, text: string, signal?: AbortSignal) {
      return t.requestJson<DeanonymizeResult>("/anonymization/deanonymize", {
        method: "POST",
        json: { project_id: projectId, text },
        signal,
      });
    },

    async deanonymizeFile(projectId: string, file: File, allowBracketless: boolean, signal?: AbortSignal) {
      return t.postMultipart<DeanonymizeFileResult>("/anonymization/deanonymize-file", {
        file,
        defaultType: "application/octet-stream",
        fields: [
          ["project_id", projectId],
          ["allow_bracketless", String(allowBracketless)],
        ],
        fallback: "De-anonymization failed",
        signal,
        wrapNetworkErrors: true,
      });
    },

    async restorabilityCheck() {
      return t.requestJson<RestorabilityReport>("/anonymization/restorability-check");
    },
  };
}
