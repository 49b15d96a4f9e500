import { useCallback, useMemo, useState } from "react";
import { useDetectionStore } from "../../../stores/detectionStore";
import { useDocumentStore } from "../../../stores/documentStore";
import { runBulkAction, type BulkAction } from "../reviewActions";

export interface BulkActions {
  onConfirmAll: () => void;
  onConfirmHighConfidence: () => void;
  onConfirmAboveThreshold: () => void;
  onResetAll: () => void;
  /** One of them waits for its answer. */
  isBulkLoading: boolean;
}

/** The accept menu's four actions on the open document, and whether one is running. */
export function useBulkActions(): BulkActions {
  const documentId = useDocumentStore((state) => state.id);
  const [isBulkLoading, setIsBulkLoading] = useState(false);
  const run = useCallback(
    (action: BulkAction) => () => {
      if (documentId === null) return;
      setIsBulkLoading(true);
      const { confidenceThreshold } = useDetectionStore.getState();
      void runBulkAction(documentId, action, confidenceThreshold).finally(() => setIsBulkLoading(false));
    },
    [documentId],
  );
  return useMemo(
    () => ({
      onConfirmAll: run("confirmAll"),
      onConfirmHighConfidence: run("confirmHighConfidence"),
      onConfirmAboveThreshold: run("confirmAboveThreshold"),
      onResetAll: run("resetAll"),
      isBulkLoading,
    }),
    [run, isBulkLoading],
  );
}
