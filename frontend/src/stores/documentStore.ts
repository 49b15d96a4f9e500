import { create } from "zustand";
import { ApiError, backendApi, isAbortError, isCredentialStoreUnavailable, LatestOperation, type DocumentRecord, type DocumentWarning } from "../api";
import { isErrorObject } from "../api/ApiError";
import { i18n, type TranslationKey } from "../i18n/i18n";
import { useAnonymizationStore } from "./anonymizationStore";
import { applyRecordedRun, useDetectionStore } from "./detectionStore";
import { useProjectStore } from "./projectStore";
import { workspaceLinks } from "./workspaceLinks";

/** The store's own state, not the backend's document status. */
export type DocumentLoadStatus = "empty" | "loading" | "loaded" | "error";

export interface DocumentFields {
  id: string | null;
  /** The extracted plain text; finding offsets index into it (UTF-16 code units). */
  text: string | null;
  filename: string | null;
  mimeType: string | null;
  charCount: number;
  pageCount: number | null;
  warnings: DocumentWarning[];
  extractionMethod: string | null;
  status: DocumentLoadStatus;
  /** The text to show for the last failed action. */
  error: string | null;
  /**
   * The last failed action failed because the system credential store, which
   * keeps the key to the stored data, did not answer: the workspace then shows
   * the store's notice, whose Try again repeats the action.
   */
  failedOnCredentialStore: boolean;
}

interface DocumentState extends DocumentFields {
  /** Each opening action resolves when done and never rejects; a failure ends in "error". */
  pasteText: (text: string, filename?: string) => Promise<void>;
  loadSample: (language: "en" | "de") => Promise<void>;
  uploadFile: (file: File) => Promise<void>;
  /** Resolves once the anonymized result's reload has been started, not when it ends. */
  loadDocument: (documentId: string) => Promise<void>;
  clearDocument: () => void;
  /** The file whose upload is under way, or null; whoever cancels it can offer it again. */
  uploadUnderWay: () => File | null;
  /**
   * Repeats the last opening as it was asked for (the same text, file, sample
   * or document) when it failed and nothing was opened or closed since;
   * otherwise does nothing. Resolves like the opening.
   */
  retryFailedOpening: () => Promise<void>;
  /**
   * Shows a document that lives only in this page (the guided tour's demo
   * letter) in place of whatever is open. An opening still under way is
   * cancelled, so that its late answer cannot replace the document shown.
   */
  _showLocalDocument: (fields: DocumentFields) => void;
}

const INITIAL_FIELDS: DocumentFields = {
  id: null,
  text: null,
  filename: null,
  mimeType: null,
  charCount: 0,
  pageCount: null,
  warnings: [],
  extractionMethod: null,
  status: "empty",
  error: null,
  failedOnCredentialStore: false,
};

function recordFields(record: DocumentRecord): Partial<DocumentFields> {
  return {
    id: record.id,
    text: record.text,
    filename: record.filename,
    mimeType: record.mime_type,
    charCount: record.char_count,
    pageCount: record.page_count ?? null,
    warnings: record.warnings ?? [],
    extractionMethod: record.extraction_method ?? null,
    status: "loaded",
    error: null,
    failedOnCredentialStore: false,
  };
}

/** Empties the rest of the workspace before another document is shown. */
async function resetWorkspaceState(): Promise<void> {
  useDetectionStore.getState().clearDetections();
  useAnonymizationStore.getState().clearAnonymization();
  workspaceLinks().resetRoundTrip();
}

/**
 * The text for a failed action: the catalogue's text for the backend's error
 * code, else the error's own message, else the fallback's text.
 */
export function documentErrorMessage(error: unknown, fallbackKey: TranslationKey): string {
  if (error instanceof ApiError && error.code) {
    const key = `apiErrors.${error.code}` as TranslationKey;
    const text = i18n.exists(key) ? i18n.t(key) : "";
    if (typeof text === "string" && text !== "") return text;
  }
  if (isErrorObject(error) && error.message) return error.message;
  return i18n.t(fallbackKey);
}

// One guard for all actions: the newest wins, an older one drops its result.
const operation = new LatestOperation();

// The upload under way, with the operation it runs as.
let upload: { generation: number; file: File } | null = null;

// The opening that failed, with the operation it ran as: it can be repeated
// only while no later action has begun.
let failedOpening: { generation: number; repeat: () => Promise<void> } | null = null;

export const useDocumentStore = create<DocumentState>()((set, get) => {
  /** Ends a failed opening: its text is shown, and it is kept to be repeated. */
  function fail(generation: number, error: unknown, fallbackKey: TranslationKey, repeat: () => Promise<void>): void {
    failedOpening = { generation, repeat };
    set({ status: "error", error: documentErrorMessage(error, fallbackKey), failedOnCredentialStore: isCredentialStoreUnavailable(error) });
  }

  /** The shared course of the three actions that create a document. */
  async function createDocument(
    send: (projectId: string | undefined, signal: AbortSignal) => Promise<DocumentRecord>,
    fallbackKey: TranslationKey,
    file?: File,
  ): Promise<void> {
    const { generation, signal } = operation.begin();
    upload = file ? { generation, file } : null;
    set({ status: "loading", error: null, failedOnCredentialStore: false });
    try {
      await resetWorkspaceState();
      if (!operation.isCurrent(generation)) return;
      const record = await send(useProjectStore.getState().currentProject?.id, signal);
      if (!operation.isCurrent(generation)) return;
      set(recordFields(record));
      void useProjectStore.getState().loadProjects();
    } catch (error) {
      if (!operation.isCurrent(generation) || isAbortError(error)) return;
      fail(generation, error, fallbackKey, () => createDocument(send, fallbackKey, file));
    } finally {
      if (upload?.generation === generation) upload = null;
    }
  }

  return {
    ...INITIAL_FIELDS,

    pasteText: (text, filename) =>
      createDocument(
        (projectId, signal) => backendApi.documents.paste(text, filename, projectId, signal),
        "apiErrors.pasteFailed",
      ),

    loadSample: (language) =>
      createDocument(
        (projectId, signal) => backendApi.documents.sample(language, projectId, signal),
        "apiErrors.sampleFailed",
      ),

    // With no current project the upload goes to the "default" project.
    uploadFile: (file) =>
      createDocument(
        (projectId, signal) => backendApi.documents.upload(file, projectId, signal),
        "apiErrors.uploadFailed",
        file,
      ),

    loadDocument: async (documentId) => {
      const { generation, signal } = operation.begin();
      set({ status: "loading", error: null, failedOnCredentialStore: false });
      await resetWorkspaceState();
      if (!operation.isCurrent(generation)) return;
      try {
        const record = await backendApi.documents.get(documentId, signal);
        if (!operation.isCurrent(generation)) return;
        set(recordFields(record));

        if (record.status === "detected" || record.status === "anonymized") {
          const detections = await backendApi.detection.getDetections(documentId, signal);
          if (!operation.isCurrent(generation)) return;
          const detection = useDetectionStore.getState();
          if (detections.length > 0) {
            detection._replaceDetections(detections);
            detection._setComplete(detections.length, 0);
          }
          applyRecordedRun(record);
        }

        if (record.status === "anonymized") {
          void useAnonymizationStore
            .getState()
            .loadAnonymized(documentId)
            .then((outcome) => {
              // A reload that a newer request superseded has nothing to report.
              if (outcome === "ok" || outcome === "cancelled" || !operation.isCurrent(generation)) return;
              const key = outcome === "stale" ? "anonymize.staleReanonymize" : "anonymize.mappingUnavailable";
              workspaceLinks().showInfoToast(i18n.t(key));
            });
        }
      } catch (error) {
        if (!operation.isCurrent(generation) || isAbortError(error)) return;
        fail(generation, error, "apiErrors.loadFailed", () => get().loadDocument(documentId));
      }
    },

    clearDocument: () => {
      operation.cancel();
      workspaceLinks().resetRoundTrip();
      set(INITIAL_FIELDS);
    },

    uploadUnderWay: () => (upload && operation.isCurrent(upload.generation) ? upload.file : null),

    retryFailedOpening: async () => {
      if (failedOpening && operation.isCurrent(failedOpening.generation)) await failedOpening.repeat();
    },

    _showLocalDocument: (fields) => {
      operation.cancel();
      set(fields);
    },
  };
});
