import { create } from "zustand";
import { ApiError, backendApi, isCredentialStoreUnavailable, type Batch, type BatchItem, type BatchItemPatch } from "../api";
import { readDocumentFile } from "../bridge/hostBridge";
import type { DetectionOutcome } from "./detectionRun";
import { useDocumentStore } from "./documentStore";
import { useProjectStore } from "./projectStore";

/** One input of a batch: a path the host picked, or a file the page's chooser gave. */
export type BatchSource =
  | { kind: "path"; path: string; filename: string; sizeBytes: number }
  | { kind: "file"; file: File };

export type BatchPhase = "idle" | "preflight" | "uploading" | "detecting" | "completed" | "cancelled" | "halted";
export type BatchHaltReason = "preflight" | "network" | "key_recovery" | "credential_store" | "unknown";

/** The part of the workspace's detection runner a batch uses. */
export interface BatchDetectionRunner {
  startDetection: (documentId: string) => Promise<DetectionOutcome>;
}

const ACTIVE_PHASES: ReadonlySet<BatchPhase> = new Set(["preflight", "uploading", "detecting"]);

export function isActiveBatchPhase(phase: BatchPhase): boolean {
  return ACTIVE_PHASES.has(phase);
}

function batchSourceName(source: BatchSource): string {
  return source.kind === "path" ? source.filename : source.file.name;
}

function batchSourceSize(source: BatchSource): number {
  return source.kind === "path" ? source.sizeBytes : source.file.size;
}

/** Paths are read through the host only when their turn comes: one file's bytes at a time. */
function batchSourceContents(source: BatchSource): Promise<File> {
  return source.kind === "path" ? readDocumentFile(source.path) : Promise.resolve(source.file);
}

/** Why a failure stops a batch; anything that is not a backend answer means the backend was not reached. */
export function batchHaltReason(failure: unknown): BatchHaltReason {
  if (!(failure instanceof ApiError)) return "network";
  if (failure.code === "BATCH_PREFLIGHT_FAILED") return "preflight";
  if (failure.code === "KEY_RECOVERY_REQUIRED") return "key_recovery";
  if (isCredentialStoreUnavailable(failure)) return "credential_store";
  return "unknown";
}

/** The code recorded on a failed item; the backend keeps at most 64 characters. */
export function batchItemErrorCode(failure: unknown): string {
  if (!(failure instanceof ApiError)) return "UPLOAD_FAILED";
  return (failure.code ?? `HTTP_${failure.status}`).slice(0, 64);
}

interface BatchFields {
  batchId: string | null;
  projectId: string | null;
  phase: BatchPhase;
  items: BatchItem[];
  /** Index into `items` of the item being worked on. */
  currentIndex: number | null;
  haltReason: BatchHaltReason | null;
  /** The user asked to stop after the current file. */
  cancelRequested: boolean;
  /** A running batch of the current project found on the backend. */
  resumable: Batch | null;
}

interface BatchState extends BatchFields {
  start: (sources: BatchSource[], projectId: string, runner: BatchDetectionRunner) => Promise<void>;
  resume: (batch: Batch, runner: BatchDetectionRunner) => Promise<void>;
  cancel: () => void;
  dismiss: () => Promise<void>;
  checkResumable: (projectId: string) => Promise<void>;
}

const INITIAL_FIELDS: BatchFields = {
  batchId: null,
  projectId: null,
  phase: "idle",
  items: [],
  currentIndex: null,
  haltReason: null,
  cancelRequested: false,
  resumable: null,
};

// Only one run (start or resume) exists at a time; views do not see this.
let running = false;

type PassEnd = "normal" | "halted";

export const useBatchStore = create<BatchState>()((set, get) => {
  const storeItems = (batch: Batch) => set({ items: batch.items });

  const halt = (reason: BatchHaltReason) => set({ phase: "halted", haltReason: reason, currentIndex: null });

  const batchId = (): string => {
    const id = get().batchId;
    if (id === null) throw new Error("no batch");
    return id;
  };

  /** Moves an item of the open batch on and keeps the items as the backend answers them. */
  const patchItem = async (item: BatchItem, patch: BatchItemPatch) =>
    storeItems(await backendApi.batches.updateItem(batchId(), item.id, patch));

  /** Records a skipped item; the batch goes on even when this request fails. */
  async function markFailed(item: BatchItem, errorCode: string): Promise<void> {
    try {
      await patchItem(item, { status: "failed", error_code: errorCode });
    } catch {
      // The item stays as the backend last had it.
    }
  }

  async function finish(status: "completed" | "cancelled"): Promise<void> {
    try {
      storeItems(await backendApi.batches.update(batchId(), status));
    } catch {
      // A batch left "running" on the backend is offered for resumption later.
    }
    set({ phase: status, currentIndex: null });
    const project = useProjectStore.getState().currentProject;
    if (project) await useProjectStore.getState().loadProjectDocuments(project.id);
  }

  /** Uploads the sources into their items, one at a time. */
  async function uploadAll(batch: Batch, sources: BatchSource[]): Promise<PassEnd> {
    for (const [k, item] of batch.items.entries()) {
      if (get().cancelRequested) break;
      set({ currentIndex: k });
      const source = sources[k];
      if (!source) break;

      let file: File;
      try {
        file = await batchSourceContents(source);
      } catch (failure) {
        // The host could not read the file: skip it.
        await markFailed(item, batchItemErrorCode(failure));
        continue;
      }

      try {
        await backendApi.documents.upload(file, batch.project_id, undefined, { batchItemId: item.id });
      } catch (failure) {
        const reason = batchHaltReason(failure);
        // Without the backend nothing further can be stored; the files not yet
        // uploaded stay queued and the uploaded ones can be detected later.
        if (reason === "key_recovery" || reason === "credential_store" || reason === "network") {
          halt(reason);
          return "halted";
        }
        await markFailed(item, batchItemErrorCode(failure));
        continue;
      }

      try {
        storeItems(await backendApi.batches.get(batch.id));
      } catch (failure) {
        halt(batchHaltReason(failure));
        return "halted";
      }
    }
    return "normal";
  }

  /** Opens each uploaded document in turn and detects it. */
  async function detectAll(runner: BatchDetectionRunner): Promise<PassEnd> {
    set({ phase: "detecting" });
    const batch = await backendApi.batches.get(batchId());
    storeItems(batch);
    for (const item of batch.items) {
      if (get().cancelRequested) return "normal";
      const documentId = item.document_id;
      if (item.status !== "uploaded" || !documentId) continue;
      set({ currentIndex: item.position });

      await useDocumentStore.getState().loadDocument(documentId);
      // The load failed, or the user opened another document meanwhile.
      if (useDocumentStore.getState().id !== documentId) {
        set({ cancelRequested: true });
        return "normal";
      }

      await patchItem(item, { status: "detecting" });
      const outcome = await runner.startDetection(documentId);
      switch (outcome) {
        case "complete":
          await patchItem(item, { status: "detected" });
          break;
        case "error":
          await patchItem(item, { status: "failed", error_code: "DETECTION_FAILED" });
          break;
        case "cancelled":
          await patchItem(item, { status: "uploaded" });
          set({ cancelRequested: true });
          return "normal";
        default:
          // The backend is likely out of reach, so putting the item back may fail
          // too; the batch halts with the network reason either way.
          try {
            await patchItem(item, { status: "uploaded" });
          } catch {
            // Left "detecting" on the backend.
          }
          halt("network");
          return "halted";
      }
    }
    return "normal";
  }

  /** Runs one start or resume; a failure nobody caught halts the batch instead of leaving it active. */
  async function run(body: () => Promise<void>): Promise<void> {
    running = true;
    try {
      await body();
    } catch {
      halt("unknown");
    } finally {
      running = false;
    }
  }

  async function detectAndFinish(runner: BatchDetectionRunner): Promise<void> {
    if ((await detectAll(runner)) === "halted") return;
    await finish(get().cancelRequested ? "cancelled" : "completed");
  }

  return {
    ...INITIAL_FIELDS,

    start: async (sources, projectId, runner) => {
      if (running || sources.length === 0) return;
      await run(async () => {
        set({ ...INITIAL_FIELDS, phase: "preflight", projectId });
        let batch: Batch;
        try {
          batch = await backendApi.batches.create({
            project_id: projectId,
            items: sources.map((source) => ({ filename: batchSourceName(source), size_bytes: batchSourceSize(source) })),
          });
        } catch (failure) {
          halt(batchHaltReason(failure));
          return;
        }
        set({ batchId: batch.id, items: batch.items, phase: "uploading" });

        if ((await uploadAll(batch, sources)) === "halted") return;
        if (get().cancelRequested) {
          await finish("cancelled");
          return;
        }
        await detectAndFinish(runner);
      });
    },

    resume: async (batch, runner) => {
      if (running) return;
      await run(async () => {
        set({ ...INITIAL_FIELDS, batchId: batch.id, projectId: batch.project_id, items: batch.items, phase: "detecting" });
        for (const item of batch.items) {
          if (item.status !== "queued") continue;
          // Its file was never uploaded; the page that had it is gone.
          await patchItem(item, { status: "failed", error_code: "NOT_UPLOADED_BEFORE_RESTART" });
        }
        await detectAndFinish(runner);
      });
    },

    cancel: () => {
      if (running) set({ cancelRequested: true });
    },

    dismiss: async () => {
      if (running && get().phase !== "halted") return;
      const id = get().batchId;
      if (id !== null) {
        try {
          await backendApi.batches.remove(id);
        } catch {
          // Nothing more to do for a batch that cannot be deleted.
        }
      }
      set({ ...INITIAL_FIELDS, resumable: get().resumable });
    },

    checkResumable: async (projectId) => {
      if (running) return;
      let found: Batch | null = null;
      try {
        const { batches } = await backendApi.batches.list({ projectId, status: "running" });
        found = batches[0] ?? null;
      } catch {
        // Nothing offered when the backend cannot tell.
      }
      // A run that began meanwhile owns the store.
      if (!running) set({ resumable: found });
    },
  };
});
