import type { Batch, BatchItem, DocumentRecord } from "../api";
import { apiCalls, apiPath } from "./fakeBackend";
import { fakeFetch, jsonResponse, type SeenRequest } from "./fakeFetch";

/** A test's own answer to one request, or undefined to let the fake backend answer. */
export type Intercept = (method: string, path: string, request: SeenRequest) => Response | Promise<Response> | undefined;

/**
 * A backend with batches and uploads kept in memory, installed as the global
 * fetch: batches are created, listed, read, patched and deleted as the real
 * one does, an upload with a `batch_item_id` links the new document to its
 * item, and documents can be read back. `intercept` lets a test refuse or
 * drop any request.
 */
export function installFakeBatchBackend() {
  const batches = new Map<string, Batch>();
  const documents = new Map<string, DocumentRecord>();
  let next = 1;
  let intercept: Intercept = () => undefined;

  const notFound = () => jsonResponse({ detail: "not found", error_code: "BATCH_NOT_FOUND" }, 404);
  const copy = (batch: Batch): Batch => structuredClone(batch);

  async function upload(request: SeenRequest): Promise<Response> {
    const form = request.body as FormData;
    const file = form.get("file") as File;
    const id = `doc-${next++}`;
    const record: DocumentRecord = {
      id,
      text: await file.text(),
      filename: file.name,
      mime_type: file.type || "text/plain",
      char_count: file.size,
      status: "uploaded",
    };
    documents.set(id, record);
    const itemId = form.get("batch_item_id");
    for (const batch of batches.values()) {
      const item = batch.items.find((i) => i.id === itemId);
      if (item) Object.assign(item, { status: "uploaded", document_id: id });
    }
    return jsonResponse(record);
  }

  function answer(method: string, path: string, request: SeenRequest): Response | Promise<Response> {
    const [route, query = ""] = path.split("?");
    const parts = route!.split("/").filter(Boolean);
    if (method === "POST" && route === "/batches") {
      const body = JSON.parse(String(request.body)) as { project_id: string; items: Array<{ filename: string }> };
      const id = `batch-${next++}`;
      const items: BatchItem[] = body.items.map((item, position) => ({
        id: `${id}-item-${position}`,
        position,
        filename: item.filename,
        status: "queued",
        error_code: null,
      }));
      const batch: Batch = { id, project_id: body.project_id, status: "running", items };
      batches.set(id, batch);
      return jsonResponse(copy(batch));
    }
    if (method === "GET" && route === "/batches") {
      const params = new URLSearchParams(query);
      const list = [...batches.values()].filter(
        (b) => b.project_id === params.get("project_id") && b.status === params.get("status"),
      );
      return jsonResponse({ batches: list.map(copy) });
    }
    if (parts[0] === "batches") {
      const batch = batches.get(parts[1]!);
      if (!batch) return notFound();
      if (method === "GET" && parts.length === 2) return jsonResponse(copy(batch));
      if (method === "DELETE" && parts.length === 2) {
        batches.delete(batch.id);
        return jsonResponse({ deleted: true });
      }
      const body = JSON.parse(String(request.body)) as { status: string; error_code?: string };
      if (method === "PATCH" && parts.length === 2) {
        batch.status = body.status as Batch["status"];
        return jsonResponse(copy(batch));
      }
      const item = batch.items.find((i) => i.id === parts[3]);
      if (method === "PATCH" && item) {
        item.status = body.status as BatchItem["status"];
        item.error_code = body.error_code ?? null;
        return jsonResponse(copy(batch));
      }
    }
    if (method === "POST" && route === "/documents/upload") return upload(request);
    if (method === "GET" && parts[0] === "documents" && parts.length === 2) {
      const record = documents.get(parts[1]!);
      return record ? jsonResponse(record) : jsonResponse({ detail: "gone", error_code: "DOCUMENT_NOT_FOUND" }, 404);
    }
    if (method === "GET" && parts[0] === "projects" && parts[2] === "documents") return jsonResponse([]);
    return jsonResponse({ detail: `no route ${method} ${path}` }, 404);
  }

  const fake = fakeFetch(async (request) => {
    const path = apiPath(request);
    return (await intercept(request.method, path, request)) ?? answer(request.method, path, request);
  });
  vi.stubGlobal("fetch", fake.fetch);

  return {
    requests: fake.requests,
    /** The requests so far as "METHOD /path". */
    calls: () => apiCalls(fake.requests),
    batch: (id: string) => batches.get(id),
    /** Adds a batch as an earlier page life left it. */
    seed(batch: Batch, records: DocumentRecord[] = []) {
      batches.set(batch.id, structuredClone(batch));
      for (const record of records) documents.set(record.id, record);
    },
    intercept(handler: Intercept) {
      intercept = handler;
    },
  };
}

/** A request that never reached the backend. */
export function networkFailure(): Promise<Response> {
  return Promise.reject(new TypeError("Failed to fetch"));
}
