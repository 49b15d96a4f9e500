import { useAnonymizationStore } from "../stores/anonymizationStore";
import { useDetectionStore } from "../stores/detectionStore";
import { useDocumentStore } from "../stores/documentStore";
import { useProjectStore } from "../stores/projectStore";
import { useRulesAndProfilesStore } from "../stores/rulesAndProfilesStore";

const stores = [useDocumentStore, useDetectionStore, useAnonymizationStore, useProjectStore, useRulesAndProfilesStore] as const;

/**
 * Puts the workspace stores (with the shared rules and profiles) back as
 * they were when this was called (their initial state, when called at a test
 * file's top), after each test.
 */
export function restoreWorkspaceStoresAfterEach(): void {
  const initial = stores.map((store) => store.getState());
  afterEach(() => {
    // Closing first cancels a request still in flight.
    useDocumentStore.getState().clearDocument();
    useAnonymizationStore.getState().clearAnonymization();
    stores.forEach((store, i) => (store.setState as (state: unknown, replace: true) => void)(initial[i], true));
    vi.unstubAllGlobals();
  });
}
