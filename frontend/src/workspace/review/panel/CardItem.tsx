import { memo } from "react";
import type { WorkspaceDetection } from "../../../stores/detectionStore";
import type { ReviewHandlers } from "../useReviewHandlers";
import { DetectionCard } from "./DetectionCard";

/** A card whose handlers take the card's finding, so unchanged cards are not drawn again. */
export const CardItem = memo(function CardItem({
  detection,
  isActive,
  handlers,
}: {
  detection: WorkspaceDetection;
  isActive: boolean;
  handlers: ReviewHandlers;
}) {
  return (
    <DetectionCard
      detection={detection}
      isActive={isActive}
      onScrollTo={() => handlers.onScrollTo(detection)}
      onConfirm={() => handlers.onConfirm(detection)}
      onReject={() => handlers.onReject(detection)}
    />
  );
});
