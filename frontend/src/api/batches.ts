import { route, withQuery } from "./paths";
import type { Transport } from "./transport";

export type BatchStatus = "running" | "completed" | "cancelled";
export type BatchItemStatus = "queued" | "uploaded" | "detecting" | "detected" | "failed";

export interface BatchItem {
  id: string;
  position: number;
  filename: string;
  status: BatchItemStatus;
  document_id?: string;
  error_code: string | null;
}

export interface Batch {
  id: string;
  project_id: string;
  /** In the order of the request that created the batch. */
  items: BatchItem[];
  status: BatchStatus;
}

export interface BatchCreateRequest {
  project_id: string;
  items: Array<{ filename: string; size_bytes: number }>;
}

export interface BatchListFilter {
  projectId?: string;
  status?: BatchStatus;
}

/** `error_code` only with the status "failed". */
export interface BatchItemPatch {
  status: BatchItemStatus;
  error_code?: string;
}

export function batchListPath(filter: BatchListFilter = {}): string {
  const query = new URLSearchParams();
  if (filter.projectId !== undefined) query.set("project_id", filter.projectId);
  if (filter.status !== undefined) query.set("status", filter.status);
  return withQuery("/batches", query);
}

export function createBatchesApi(t: Transport) {
  return {
    async create(request: BatchCreateRequest) {
      return t.requestJson<Batch>("/batches", {
        method: "POST",
        json: {
          project_id: request.project_id,
          items: request.items.map(({ filename, size_bytes }) => ({ filename, size_bytes })),
        },
      });
    },

    async list(filter?: BatchListFilter) {
      return t.requestJson<{ batches: Batch[] }>(batchListPath(filter));
    },

    async get(id: string) {
      return t.requestJson<Batch>(route`/batches/${id}`);
    },

    async update(id: string, status: BatchStatus) {
      return t.requestJson<Batch>(route`/batches/${id}`, { method: "PATCH", json: { status } });
    },

    async updateItem(id: string, itemId: string, patch: BatchItemPatch) {
      return t.requestJson<Batch>(route`/batches/${id}/items/${itemId}`, {
        method: "PATCH",
        json: { status: patch.status, error_code: patch.error_code },
      });
    },

    async remove(id: string) {
      return t.requestJson<unknown>(route`/batches/${id}`, { method: "DELETE" });
    },
  };
}
