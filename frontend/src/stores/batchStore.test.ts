import { ApiError, type Batch, type BatchItem } from "../api";
import { installFakeBatchBackend, networkFailure } from "../test/fakeBatchBackend";
import { jsonResponse } from "../test/fakeFetch";
import { installFakeHost } from "../test/fakeHost";
import { restoreWorkspaceStoresAfterEach } from "../test/workspaceStores";
import {
  batchHaltReason,
  batchItemErrorCode,
  useBatchStore,
  type BatchDetectionRunner,
  type BatchSource,
} from "./batchStore";
import type { DetectionOutcome } from "./detectionRun";
import { useDocumentStore } from "./documentStore";
import { connectWorkspaceLinks } from "./workspaceLinks";

restoreWorkspaceStoresAfterEach();
const initialBatchState = useBatchStore.getState();
afterEach(() => useBatchStore.setState(initialBatchState, true));
beforeEach(() => connectWorkspaceLinks({ showInfoToast: () => {}, resetRoundTrip: () => {} }));

const batch = () => useBatchStore.getState();
const files = (...names: string[]): BatchSource[] =>
  names.map((name) => ({ kind: "file", file: new File([`Text of ${name}`], name, { type: "text/plain" }) }));
const statuses = (items: BatchItem[]) => items.map((i) => (i.error_code ? `${i.status}:${i.error_code}` : i.status));
const detectedCount = () => batch().items.filter((i) => i.status === "detected").length;

/** A runner that answers each detection in turn from `outcomes` ("complete" once they run out). */
function runner(outcomes: DetectionOutcome[] = [], during?: (documentId: string) => void) {
  const startDetection = vi.fn(async (documentId: string) => {
    during?.(documentId);
    return outcomes.shift() ?? "complete";
  });
  return { startDetection } satisfies BatchDetectionRunner;
}

describe("failure mapping", () => {
  it.each<[string, unknown, string, string]>([
    ["preflight refusal", new ApiError(422, "too big", "BATCH_PREFLIGHT_FAILED"), "preflight", "BATCH_PREFLIGHT_FAILED"],
    ["key recovery", new ApiError(423, "locked", "KEY_RECOVERY_REQUIRED"), "key_recovery", "KEY_RECOVERY_REQUIRED"],
    ["a credential store that did not answer", new ApiError(503, "no keyring", "CREDENTIAL_STORE_UNAVAILABLE"), "credential_store", "CREDENTIAL_STORE_UNAVAILABLE"],
    ["a coded refusal", new ApiError(422, "pw", "PASSWORD_PROTECTED"), "unknown", "PASSWORD_PROTECTED"],
    ["a refusal without a code", new ApiError(500, "boom", null), "unknown", "HTTP_500"],
    ["a code of 70 characters", new ApiError(422, "long", "X".repeat(70)), "unknown", "X".repeat(64)],
    ["a network failure", new TypeError("Failed to fetch"), "network", "UPLOAD_FAILED"],
    ["a host refusal", "selected file is outside the native grant scope", "network", "UPLOAD_FAILED"],
  ])("%s", (_name, failure, reason, code) => {
    expect(batchHaltReason(failure)).toBe(reason);
    expect(batchItemErrorCode(failure)).toBe(code);
  });
});

describe("a new batch", () => {
  it("uploads each file to its item, skips the refused one with its code and detects the rest", async () => {
    const backend = installFakeBatchBackend();
    backend.intercept((method, path, request) => {
      const file = method === "POST" && path === "/documents/upload" ? ((request.body as FormData).get("file") as File) : null;
      if (file?.name === "b.txt") return jsonResponse({ detail: "locked file", error_code: "PASSWORD_PROTECTED" }, 422);
      return undefined;
    });
    const run = runner();
    await batch().start(files("a.txt", "b.txt", "c.txt"), "p1", run);

    expect(batch().phase).toBe("completed");
    expect(statuses(batch().items)).toEqual(["detected", "failed:PASSWORD_PROTECTED", "detected"]);
    expect([detectedCount(), batch().items.length]).toEqual([2, 3]);
    expect(batch().currentIndex).toBeNull();
    expect(run.startDetection.mock.calls.map(([id]) => id)).toEqual(["doc-2", "doc-3"]);
    expect(backend.batch(batch().batchId!)!.status).toBe("completed");

    const uploads = backend.requests.filter((r) => r.url.endsWith("/documents/upload")).map((r) => r.body as FormData);
    expect(uploads.map((f) => [(f.get("file") as File).name, f.get("project_id"), f.get("batch_item_id")])).toEqual([
      ["a.txt", "p1", "batch-1-item-0"],
      ["b.txt", "p1", "batch-1-item-1"],
      ["c.txt", "p1", "batch-1-item-2"],
    ]);
    // The last document detected is the one left open.
    expect(useDocumentStore.getState().filename).toBe("c.txt");
  });

  it("stops after the current file when asked during the first of five", async () => {
    const backend = installFakeBatchBackend();
    const run = runner([], () => batch().cancel());
    await batch().start(files("1.txt", "2.txt", "3.txt", "4.txt", "5.txt"), "p1", run);

    expect(batch().phase).toBe("cancelled");
    expect(statuses(batch().items)).toEqual(["detected", "uploaded", "uploaded", "uploaded", "uploaded"]);
    expect(run.startDetection).toHaveBeenCalledTimes(1);
    expect(backend.batch(batch().batchId!)!.status).toBe("cancelled");
  });

  it("halts with the network reason when detection loses the backend; the item can be resumed", async () => {
    const backend = installFakeBatchBackend();
    await batch().start(files("a.txt", "b.txt"), "p1", runner(["complete", "network"]));

    expect([batch().phase, batch().haltReason, batch().currentIndex]).toEqual(["halted", "network", null]);
    expect(statuses(batch().items)).toEqual(["detected", "uploaded"]);
    expect(backend.batch(batch().batchId!)!.status).toBe("running");

    // After a restart the page finds it again.
    useBatchStore.setState(initialBatchState, true);
    await batch().checkResumable("p1");
    expect(batch().resumable!.items.filter((i) => i.status === "uploaded")).toHaveLength(1);
  });

  it("halts with the network reason when an upload gets no answer, leaving the rest queued", async () => {
    const backend = installFakeBatchBackend();
    let uploads = 0;
    backend.intercept((_method, path) => (path === "/documents/upload" && ++uploads === 2 ? networkFailure() : undefined));
    const run = runner();
    await batch().start(files("a.txt", "b.txt", "c.txt"), "p1", run);

    expect([batch().phase, batch().haltReason]).toEqual(["halted", "network"]);
    expect(statuses(backend.batch(batch().batchId!)!.items)).toEqual(["uploaded", "queued", "queued"]);
    expect(run.startDetection).not.toHaveBeenCalled();
    expect(backend.calls().filter((c) => c.startsWith("PATCH"))).toEqual([]);

    useBatchStore.setState(initialBatchState, true);
    await batch().checkResumable("p1");
    expect(batch().resumable?.id).toBe("batch-1");
  });

  it("skips a path the host cannot read as a file that could not be read", async () => {
    const host = installFakeHost({
      read_document_file: ({ path }: Record<string, unknown>) => {
        if (path === "/d/b.pdf") throw "selected file exceeds the 50 MiB limit";
        return new TextEncoder().encode(`bytes of ${String(path)}`);
      },
    });
    try {
      installFakeBatchBackend();
      const sources: BatchSource[] = ["a.txt", "b.pdf", "c.txt"].map((name) => ({
        kind: "path",
        path: `/d/${name}`,
        filename: name,
        sizeBytes: 10,
      }));
      await batch().start(sources, "p1", runner());
      expect(statuses(batch().items)).toEqual(["detected", "failed:UPLOAD_FAILED", "detected"]);
      // Each path is read only when its turn comes, between the uploads.
      expect(host.commands()).toEqual(["read_document_file", "read_document_file", "read_document_file"]);
    } finally {
      host.remove();
    }
  });

  it.each<[string, Response, string]>([
    ["too large", jsonResponse({ detail: "big", error_code: "BATCH_PREFLIGHT_FAILED" }, 422), "preflight"],
    ["key recovery", jsonResponse({ detail: "locked", error_code: "KEY_RECOVERY_REQUIRED" }, 423), "key_recovery"],
    ["no credential store", jsonResponse({ detail: "no keyring", error_code: "CREDENTIAL_STORE_UNAVAILABLE" }, 503), "credential_store"],
  ])("halts before any upload when creation is refused (%s)", async (_name, refusal, reason) => {
    const backend = installFakeBatchBackend();
    backend.intercept((method, path) => (method === "POST" && path === "/batches" ? refusal : undefined));
    await batch().start(files("a.txt"), "p1", runner());
    expect([batch().phase, batch().haltReason, batch().items]).toEqual(["halted", reason, []]);
    expect(backend.calls()).toEqual(["POST /batches"]);
  });

  it.each<[string, () => Response, string]>([
    ["key recovery", () => jsonResponse({ detail: "locked", error_code: "KEY_RECOVERY_REQUIRED" }, 423), "key_recovery"],
    ["no credential store", () => jsonResponse({ detail: "no keyring", error_code: "CREDENTIAL_STORE_UNAVAILABLE" }, 503), "credential_store"],
  ])("halts an upload loop refused for %s", async (_name, refusal, reason) => {
    const backend = installFakeBatchBackend();
    backend.intercept((_m, path) => (path === "/documents/upload" ? refusal() : undefined));
    await batch().start(files("a.txt", "b.txt"), "p1", runner());
    expect([batch().phase, batch().haltReason]).toEqual(["halted", reason]);
    expect(backend.calls().filter((c) => c === "POST /documents/upload")).toHaveLength(1);
  });

  it("halts as unknown when a request outside the caught paths fails, and a new batch can start", async () => {
    const backend = installFakeBatchBackend();
    backend.intercept((method, path) =>
      method === "PATCH" && path.includes("/items/") ? jsonResponse({ detail: "boom" }, 500) : undefined,
    );
    await batch().start(files("a.txt"), "p1", runner());
    expect([batch().phase, batch().haltReason]).toEqual(["halted", "unknown"]);

    // The run is over: dismiss deletes it and another batch runs.
    await batch().dismiss();
    expect(backend.calls().at(-1)).toBe("DELETE /batches/batch-1");
    backend.intercept(() => undefined);
    await batch().start(files("b.txt"), "p1", runner());
    expect(batch().phase).toBe("completed");
  });

  it("ignores a second start while a run is under way and dismiss during an active phase", async () => {
    const backend = installFakeBatchBackend();
    let release!: () => void;
    const held = new Promise<DetectionOutcome>((resolve) => (release = () => resolve("complete")));
    const run = { startDetection: vi.fn(() => held) };
    const first = batch().start(files("a.txt"), "p1", run);
    await vi.waitFor(() => expect(run.startDetection).toHaveBeenCalled());

    await batch().start(files("x.txt"), "p1", runner());
    await batch().dismiss();
    expect(batch().phase).toBe("detecting");
    expect(backend.calls().filter((c) => c === "POST /batches")).toHaveLength(1);

    release();
    await first;
    expect(batch().phase).toBe("completed");
  });
});

describe("resuming", () => {
  const item = (position: number, status: BatchItem["status"], documentId?: string): BatchItem => ({
    id: `old-item-${position}`,
    position,
    filename: `f${position}.txt`,
    status,
    error_code: null,
    ...(documentId ? { document_id: documentId } : {}),
  });
  const doc = (id: string) => ({ id, text: `text ${id}`, filename: `${id}.txt`, mime_type: "text/plain", char_count: 6, status: "uploaded" as const });

  it("marks never-uploaded items and detects the uploaded ones", async () => {
    const backend = installFakeBatchBackend();
    const old: Batch = {
      id: "old",
      project_id: "p1",
      status: "running",
      items: [item(0, "detected", "d0"), item(1, "uploaded", "d1"), item(2, "queued"), item(3, "detecting", "d3")],
    };
    backend.seed(old, [doc("d0"), doc("d1"), doc("d3")]);
    await batch().checkResumable("p1");
    expect(batch().resumable?.id).toBe("old");

    const run = runner();
    await batch().resume(batch().resumable!, run);
    expect(batch().phase).toBe("completed");
    expect(batch().resumable).toBeNull();
    expect(statuses(batch().items)).toEqual(["detected", "detected", "failed:NOT_UPLOADED_BEFORE_RESTART", "detecting"]);
    expect(run.startDetection.mock.calls).toEqual([["d1"]]);
    expect(backend.batch("old")!.status).toBe("completed");
  });

  it("ends cancelled when the document cannot be opened", async () => {
    const backend = installFakeBatchBackend();
    backend.seed({ id: "old", project_id: "p1", status: "running", items: [item(0, "uploaded", "gone"), item(1, "uploaded", "d1")] }, [
      doc("d1"),
    ]);
    const run = runner();
    await batch().resume(backend.batch("old")!, run);
    expect(batch().phase).toBe("cancelled");
    expect(run.startDetection).not.toHaveBeenCalled();
  });

  it("finds nothing when the query fails, and discarding deletes the batch", async () => {
    const backend = installFakeBatchBackend();
    backend.seed({ id: "old", project_id: "p1", status: "running", items: [item(0, "uploaded", "d0")] });
    backend.intercept((method) => (method === "GET" ? networkFailure() : undefined));
    await batch().checkResumable("p1");
    expect(batch().resumable).toBeNull();

    backend.intercept(() => undefined);
    await batch().checkResumable("p1");
    const found = batch().resumable!;
    useBatchStore.setState({ phase: "cancelled", batchId: found.id, items: found.items, resumable: null });
    await batch().dismiss();
    expect(batch().phase).toBe("idle");
    expect(backend.batch("old")).toBeUndefined();
    await batch().checkResumable("p1");
    expect(batch().resumable).toBeNull();
  });
});
