import { memo, useCallback, type ReactNode } from "react";
import type { WorkspaceDetection } from "../../stores/detectionStore";
import { DetectionMark, type DetectionClickHandler } from "./DetectionMark";
import { segmentText, type Paragraph } from "./paragraphs";
import { useIsParagraphVisible, type VisibleParagraphs } from "./useParagraphVisibility";

export interface ParagraphViewProps {
  para: Paragraph;
  /** The paragraph's findings, sorted by start. */
  detections: readonly WorkspaceDetection[];
  visibility: VisibleParagraphs;
  /** The selected finding's id when it lies in this paragraph, else null. */
  selectedDetectionId: string | null;
  onDetectionClick: DetectionClickHandler;
  onObserve: (element: Element) => void;
}

/**
 * One line of the document. Far from the visible area it is its plain text;
 * near it, its findings are marks. The element always holds exactly the
 * line's characters (an empty line a single no-break space), which offsets
 * into the document are counted from.
 */
export const ParagraphView = memo(function ParagraphView({
  para,
  detections,
  visibility,
  selectedDetectionId,
  onDetectionClick,
  onObserve,
}: ParagraphViewProps) {
  const isVisible = useIsParagraphVisible(visibility, para.index);
  const observeOnce = useCallback(
    (element: HTMLParagraphElement | null) => {
      if (element) onObserve(element);
    },
    [onObserve],
  );

  let content: ReactNode;
  if (para.text === "") {
    content = "\u00a0";
  } else if (!isVisible || detections.length === 0) {
    content = para.text;
  } else {
    content = segmentText(para.text, para.start, detections).map((segment) =>
      segment.type === "text" ? (
        segment.text
      ) : (
        <DetectionMark
          key={`${segment.detection.id}@${segment.start}`}
          detection={segment.detection}
          isSelected={segment.detection.id === selectedDetectionId}
          onClick={onDetectionClick}
        >
          {segment.text}
        </DetectionMark>
      ),
    );
  }

  return (
    <p ref={observeOnce} className="tavrin-paragraph" data-paragraph-index={para.index}>
      {content}
    </p>
  );
});
