import { create } from "zustand";
import {
  ApiError,
  backendApi,
  isAbortError,
  isCredentialStoreUnavailable,
  LatestOperation,
  type AnonymizationResult,
  type AnonymizationStats,
  type EntityCluster,
  type MappingEntry,
} from "../api";
import { isErrorObject } from "../api/ApiError";
import type { PiiType } from "../domain/piiTypes";
import { useDetectionStore } from "./detectionStore";

/** "credential_store": the system credential store, which keeps the key to the mapping, did not answer. */
export type AnonymizeOutcome = "ok" | "cancelled" | "error" | "credential_store";
export type LoadAnonymizedOutcome = "ok" | "cancelled" | "stale" | "unavailable";

interface AnonymizationFields {
  anonymizedText: string | null;
  mapping: MappingEntry[];
  entityClusters: EntityCluster[];
  stats: AnonymizationStats | null;
  /** The project whose mapping produced the result. */
  projectId: string | null;
  isAnonymizing: boolean;
  /** The text of the last failed `anonymize`. */
  error: string | null;
}

interface AnonymizationState extends AnonymizationFields {
  /** Anonymizes with the review filters as they are now; never rejects. */
  anonymize: (documentId: string, enabledTypes?: readonly PiiType[]) => Promise<AnonymizeOutcome>;
  /** Fetches the result kept from an earlier anonymization; never rejects. */
  loadAnonymized: (documentId: string) => Promise<LoadAnonymizedOutcome>;
  clearAnonymization: () => void;
}

const INITIAL_FIELDS: AnonymizationFields = {
  anonymizedText: null,
  mapping: [],
  entityClusters: [],
  stats: null,
  projectId: null,
  isAnonymizing: false,
  error: null,
};

function resultFields(result: AnonymizationResult): Partial<AnonymizationFields> {
  return {
    anonymizedText: result.anonymized_text,
    mapping: result.mapping,
    entityClusters: result.clusters,
    stats: result.stats,
    projectId: result.project_id,
    isAnonymizing: false,
  };
}

// One guard for both requests: whichever starts later voids the other.
const operation = new LatestOperation();

export const useAnonymizationStore = create<AnonymizationState>()((set) => ({
  ...INITIAL_FIELDS,

  anonymize: async (documentId, enabledTypes) => {
    const { generation, signal } = operation.begin();
    set({ isAnonymizing: true, error: null });
    const { confidenceThreshold, disabledLabels } = useDetectionStore.getState();
    try {
      const result = await backendApi.anonymization.anonymize(
        documentId,
        enabledTypes,
        confidenceThreshold,
        disabledLabels,
        signal,
      );
      if (!operation.isCurrent(generation)) return "cancelled";
      set(resultFields(result));
      return "ok";
    } catch (error) {
      if (!operation.isCurrent(generation) || isAbortError(error)) return "cancelled";
      set({ isAnonymizing: false, error: isErrorObject(error) ? error.message : "error" });
      return isCredentialStoreUnavailable(error) ? "credential_store" : "error";
    }
  },

  loadAnonymized: async (documentId) => {
    const { generation, signal } = operation.begin();
    set({ isAnonymizing: true, error: null });
    try {
      const result = await backendApi.anonymization.getAnonymized(documentId, signal);
      if (!operation.isCurrent(generation)) return "cancelled";
      set(resultFields(result));
      return "ok";
    } catch (error) {
      if (!operation.isCurrent(generation) || isAbortError(error)) return "cancelled";
      set({ isAnonymizing: false });
      return error instanceof ApiError && error.code === "ANONYMIZATION_STALE" ? "stale" : "unavailable";
    }
  },

  clearAnonymization: () => {
    operation.cancel();
    set(INITIAL_FIELDS);
  },
}));
