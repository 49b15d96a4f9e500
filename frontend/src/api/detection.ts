import type { PiiType } from "../domain/piiTypes";
import { route } from "./paths";
import type { Transport } from "./transport";

export type DetectionStatus = "pending" | "confirmed" | "rejected";

/** One or more of "pattern", "ner", "slm", "manual", "rule", separated by commas. */
export type DetectionSource = string;

export interface Detection {
  id: string;
  start: number;
  end: number;
  original_start?: number;
  original_end?: number;
  text: string;
  pii_type: PiiType;
  confidence: number;
  source: DetectionSource;
  status: DetectionStatus;
  cluster_id: string | null;
  rule_id: string | null;
  /** A JSON object as text; its `custom_label` names an "OTHER" detection's custom type. */
  metadata_json: string | null;
}

/** Review (confirm/reject) or reclassification; `custom_label` only when one was chosen. */
export type DetectionPatch =
  | { status: "confirmed" | "rejected" }
  | { pii_type: PiiType; custom_label?: string };

export interface ManualDetectionFields {
  start: number;
  end: number;
  text: string;
  pii_type: PiiType;
  custom_label?: string;
}

export type BulkUpdateRequest =
  | { action: "confirm_all" }
  | { action: "confirm_high_confidence"; confidence_threshold: number }
  | { action: "reset_all" };

export interface BulkUpdateResult {
  updated_count: number;
}

export interface ResidualRiskAdvisory {
  flagged: boolean;
}

function bulkBody(request: BulkUpdateRequest): BulkUpdateRequest {
  return request.action === "confirm_high_confidence"
    ? { action: request.action, confidence_threshold: request.confidence_threshold }
    : { action: request.action };
}

export function createDetectionApi(t: Transport) {
  return {
    async getDetections(id: string, signal?: AbortSignal) {
      return t.requestJson<Detection[]>(route`/documents/${id}/detections`, { signal });
    },

    async update(id: string, detectionId: string, patch: DetectionPatch) {
      return t.requestJson<Detection>(route`/documents/${id}/detections/${detectionId}`, {
        method: "PATCH",
        json: "status" in patch ? { status: patch.status } : { pii_type: patch.pii_type, custom_label: patch.custom_label },
      });
    },

    async create(id: string, fields: ManualDetectionFields) {
      return t.requestJson<Detection>(route`/documents/${id}/detections`, {
        method: "POST",
        json: {
          start: fields.start,
          end: fields.end,
          text: fields.text,
          pii_type: fields.pii_type,
          custom_label: fields.custom_label,
        },
      });
    },

    async bulkUpdate(id: string, request: BulkUpdateRequest) {
      return t.requestJson<BulkUpdateResult>(route`/documents/${id}/detections/bulk-update`, {
        method: "POST",
        json: bulkBody(request),
      });
    },

    async getResidualRisk(id: string) {
      return t.requestJson<ResidualRiskAdvisory>(route`/documents/${id}/residual-risk`);
    },

    /**
     * Starts the detection run; the answer is the event stream (or a JSON error
     * body). `force` repeats a run the backend refused with 409.
     */
    async openStream(id: string, force: boolean, signal?: AbortSignal) {
      const path = route`/documents/${id}/detect`;
      return t.openEventStream(force ? `${path}?force=true` : path, signal);
    },
  };
}
