import { CheckCircle2, Clock, XCircle } from "lucide-react";
import { memo, useMemo } from "react";
import type { WorkspaceDetection } from "../../../stores/detectionStore";

/** Confirmed, pending and rejected counts, each only when above 0. */
export const StatusCounts = memo(function StatusCounts({ detections }: { detections: readonly WorkspaceDetection[] }) {
  const counts = useMemo(() => {
    const result = { confirmed: 0, pending: 0, rejected: 0 };
    for (const d of detections) result[d.status] += 1;
    return result;
  }, [detections]);
  if (detections.length === 0) return null;
  return (
    <span className="tavrin-status-counts" data-testid="status-counts">
      {counts.confirmed > 0 && (
        <span className="tavrin-status-counts__item" data-status="confirmed">
          <CheckCircle2 size={12} aria-hidden />
          {counts.confirmed}
        </span>
      )}
      {counts.pending > 0 && (
        <span className="tavrin-status-counts__item" data-status="pending">
          <Clock size={12} aria-hidden />
          {counts.pending}
        </span>
      )}
      {counts.rejected > 0 && (
        <span className="tavrin-status-counts__item" data-status="rejected">
          <XCircle size={12} aria-hidden />
          {counts.rejected}
        </span>
      )}
    </span>
  );
});
