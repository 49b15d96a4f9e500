// What the review does to the open document's findings: each action asks the
// backend first and changes the page only after it agreed (the cluster
// actions excepted: they show the new statuses at once and put the stored
// ones back when any member fails).
import { toast } from "sonner";
import { backendApi, type DetectionStatus, type ManualDetectionFields } from "../../api";
import type { PiiType } from "../../domain/piiTypes";
import { credentialStoreTextOr } from "../../i18n/credentialStoreText";
import { i18n, type TranslationKey } from "../../i18n/i18n";
import { reapplyHighlightVisibility, useDetectionStore, type WorkspaceDetection } from "../../stores/detectionStore";
import { useDocumentStore } from "../../stores/documentStore";

function t(key: TranslationKey, options?: Record<string, unknown>): string {
  return i18n.t(key, options ?? {});
}

type ReviewStatus = Exclude<DetectionStatus, "pending">;

const STATUS_TOASTS: Record<ReviewStatus, { success: "toast.detectionConfirmed" | "toast.detectionRejected"; failure: "toast.confirmFailed" | "toast.rejectFailed" }> = {
  confirmed: { success: "toast.detectionConfirmed", failure: "toast.confirmFailed" },
  rejected: { success: "toast.detectionRejected", failure: "toast.rejectFailed" },
};

/** Confirm (also restore and promote) or reject one finding. */
export async function setDetectionStatus(documentId: string, detection: WorkspaceDetection, status: ReviewStatus): Promise<void> {
  if (detection.status === status) return;
  try {
    const answer = await backendApi.detection.update(documentId, detection.id, { status });
    useDetectionStore.getState()._updateDetection(detection.id, { status: answer.status });
    toast.success(t(STATUS_TOASTS[status].success));
  } catch (failure) {
    toast.error(credentialStoreTextOr(failure, t(STATUS_TOASTS[status].failure)));
  }
}

/**
 * Puts the backend's findings back after a cluster action that failed in
 * part, so no occurrence shows a status the backend does not hold. Without
 * an answer, the members whose request failed return to their old status.
 */
async function restoreStoredStatuses(documentId: string, failed: readonly WorkspaceDetection[]): Promise<void> {
  const stillShown = () => useDocumentStore.getState().id === documentId && !useDetectionStore.getState().isDetecting;
  try {
    const stored = await backendApi.detection.getDetections(documentId);
    if (stillShown()) useDetectionStore.getState()._replaceDetections(stored);
  } catch {
    if (!stillShown()) return;
    for (const member of failed) useDetectionStore.getState()._updateDetection(member.id, { status: member.status });
  }
}

/** Confirm or reject every occurrence of one entity; only members that differ are sent. */
export async function setClusterStatus(
  documentId: string,
  occurrences: readonly WorkspaceDetection[],
  status: ReviewStatus,
): Promise<void> {
  const changing = occurrences.filter((d) => d.status !== status);
  if (changing.length === 0) return;
  useDetectionStore.getState()._bulkUpdateStatus(
    changing.map((d) => d.id),
    status,
  );
  const results = await Promise.allSettled(
    changing.map((d) => backendApi.detection.update(documentId, d.id, { status })),
  );
  const failed = changing.filter((_d, i) => results[i]!.status === "rejected");
  if (failed.length === 0) {
    toast.success(t(STATUS_TOASTS[status].success));
    return;
  }
  await restoreStoredStatuses(documentId, failed);
  const firstFailure = results.find((result) => result.status === "rejected")?.reason;
  toast.error(credentialStoreTextOr(firstFailure, t(STATUS_TOASTS[status].failure)), { description: t("toast.clusterRestored") });
}

/** Gives a finding another type, or OTHER with a custom label. */
export async function reclassifyDetection(
  documentId: string,
  detection: WorkspaceDetection,
  type: PiiType,
  label: string | null,
): Promise<void> {
  try {
    const answer = await backendApi.detection.update(
      documentId,
      detection.id,
      label ? { pii_type: type, custom_label: label } : { pii_type: type },
    );
    useDetectionStore.getState()._updateDetection(detection.id, {
      pii_type: answer.pii_type,
      status: answer.status,
      metadata_json: answer.metadata_json,
    });
    reapplyHighlightVisibility();
    toast.success(t("toast.reclassifySuccess"));
  } catch (failure) {
    toast.error(credentialStoreTextOr(failure, t("toast.reclassifyFailed")));
  }
}

/** Turns a selection into a finding; on failure the popup stays as it was. */
export async function addManualMark(documentId: string, fields: ManualDetectionFields): Promise<void> {
  try {
    const created = await backendApi.detection.create(documentId, fields);
    const store = useDetectionStore.getState();
    store._addDetection(created);
    store.setPendingSelection(null);
    reapplyHighlightVisibility();
    toast.success(t("toast.manualDetectionAdded"));
  } catch (failure) {
    toast.error(credentialStoreTextOr(failure, t("toast.manualDetectionFailed")));
  }
}

export type BulkAction = "confirmAll" | "confirmHighConfidence" | "confirmAboveThreshold" | "resetAll";

/** The threshold of "Accept high confidence". */
export const HIGH_CONFIDENCE = 0.7;

/**
 * One of the accept menu's actions. The local change covers the findings
 * that matched when the action was chosen; a failure changes nothing.
 */
export async function runBulkAction(documentId: string, action: BulkAction, threshold: number): Promise<void> {
  const listed = useDetectionStore.getState().detections;
  let request;
  let matches: (d: WorkspaceDetection) => boolean;
  let status: DetectionStatus = "confirmed";
  let failureKey: "toast.confirmAllFailed" | "toast.confirmHighConfidenceFailed" | "toast.resetAllFailed";
  switch (action) {
    case "confirmAll":
      request = { action: "confirm_all" } as const;
      matches = (d) => d.status === "pending";
      failureKey = "toast.confirmAllFailed";
      break;
    case "confirmHighConfidence":
    case "confirmAboveThreshold": {
      const floor = action === "confirmHighConfidence" ? HIGH_CONFIDENCE : threshold;
      request = { action: "confirm_high_confidence", confidence_threshold: floor } as const;
      matches = (d) => d.status === "pending" && d.confidence >= floor;
      failureKey = "toast.confirmHighConfidenceFailed";
      break;
    }
    case "resetAll":
      request = { action: "reset_all" } as const;
      matches = (d) => d.status !== "pending";
      status = "pending";
      failureKey = "toast.resetAllFailed";
      break;
  }
  try {
    const { updated_count } = await backendApi.detection.bulkUpdate(documentId, request);
    useDetectionStore.getState()._bulkUpdateStatus(
      listed.filter(matches).map((d) => d.id),
      status,
    );
    toast.success(t(status === "pending" ? "toast.bulkReset" : "toast.bulkConfirmed", { count: updated_count }));
  } catch (failure) {
    toast.error(credentialStoreTextOr(failure, t(failureKey)));
  }
}
