import { useMemo } from "react";
import type { PiiType } from "../../domain/piiTypes";
import type { WorkspaceDetection } from "../../stores/detectionStore";
import { reclassifyDetection, setClusterStatus, setDetectionStatus } from "./reviewActions";

export type DetectionHandler = (detection: WorkspaceDetection) => void;
export type ClusterHandler = (occurrences: WorkspaceDetection[]) => void;

/** What the text's popovers and the review panel's cards do with findings. */
export interface ReviewHandlers {
  /** Selects the finding: the text scrolls to it and the panel marks it. */
  onScrollTo: DetectionHandler;
  onConfirm: DetectionHandler;
  onReject: DetectionHandler;
  onConfirmCluster: ClusterHandler;
  onRejectCluster: ClusterHandler;
  /** Confirms a possible finding, which moves it into its type's group. */
  onPromote: DetectionHandler;
  onReclassify: (detection: WorkspaceDetection, type: PiiType, label: string | null) => void;
}

/**
 * The review's handlers for the open document, as one object that stays the
 * same while the document does, so the views it is handed to are not drawn
 * again for it.
 */
export function useReviewHandlers(documentId: string | null, select: DetectionHandler): ReviewHandlers {
  return useMemo(() => {
    const onDocument =
      <A extends unknown[]>(action: (id: string, ...args: A) => Promise<void>) =>
      (...args: A) => {
        if (documentId !== null) void action(documentId, ...args);
      };
    const confirm = onDocument((id, detection: WorkspaceDetection) => setDetectionStatus(id, detection, "confirmed"));
    return {
      onScrollTo: select,
      onConfirm: confirm,
      onReject: onDocument((id, detection: WorkspaceDetection) => setDetectionStatus(id, detection, "rejected")),
      onConfirmCluster: onDocument((id, occurrences: WorkspaceDetection[]) => setClusterStatus(id, occurrences, "confirmed")),
      onRejectCluster: onDocument((id, occurrences: WorkspaceDetection[]) => setClusterStatus(id, occurrences, "rejected")),
      onPromote: confirm,
      onReclassify: onDocument(reclassifyDetection),
    };
  }, [documentId, select]);
}
