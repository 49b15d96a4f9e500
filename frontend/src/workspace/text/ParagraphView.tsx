import { memo, useCallback, useState, type ReactNode } from "react";
import type { PiiType } from "../../domain/piiTypes";
import { isLocalFinding, type ViewMode, type WorkspaceDetection } from "../../stores/detectionStore";
import { DetectionPopover } from "../review/DetectionPopover";
import { previewSegments, type PlaceholderMap } from "../review/previewPlaceholders";
import { DetectionMark, type DetectionClickHandler } from "./DetectionMark";
import { segmentText, type Paragraph } from "./paragraphs";

export type DetectionAction = (detection: WorkspaceDetection) => void;
export type ReclassifyAction = (detection: WorkspaceDetection, type: PiiType, label: string | null) => void;

export interface ParagraphViewProps {
  para: Paragraph;
  /** The paragraph's findings, sorted by start. */
  detections: readonly WorkspaceDetection[];
  /** Where the line sits in the list of lines, in pixels from its top; null where it follows the line before it. */
  top: number | null;
  viewMode: ViewMode;
  /** Finding id → placeholder in the preview; empty in the original view. */
  pseudonymMap: PlaceholderMap;
  /** The selected finding's id when it lies in this paragraph, else null. */
  selectedDetectionId: string | null;
  onDetectionClick: DetectionClickHandler;
  /** Ref callback that measures the line's drawn height, where its estimate may be off. */
  measure?: (element: HTMLElement | null) => void;
  onConfirm: DetectionAction;
  onReject: DetectionAction;
  onReclassify: ReclassifyAction;
  customLabels: readonly string[];
}

interface OpenPopover {
  id: string;
  anchor: HTMLElement;
}

/**
 * One line of the document, drawn only while it is near the visible area,
 * with its findings as marks (in the preview, their placeholders). In the
 * original view the element always holds exactly the line's characters (an
 * empty line a single no-break space), which offsets into the document are
 * counted from.
 */
export const ParagraphView = memo(function ParagraphView({
  para,
  detections,
  top,
  viewMode,
  pseudonymMap,
  selectedDetectionId,
  onDetectionClick,
  measure,
  onConfirm,
  onReject,
  onReclassify,
  customLabels,
}: ParagraphViewProps) {
  const [popover, setPopover] = useState<OpenPopover | null>(null);
  const onMarkClick = useCallback<DetectionClickHandler>(
    (detection, element) => {
      setPopover({ id: detection.id, anchor: element });
      onDetectionClick(detection, element);
    },
    [onDetectionClick],
  );

  let content: ReactNode;
  if (para.text === "") {
    content = "\u00a0";
  } else if (detections.length === 0) {
    content = para.text;
  } else {
    const segments =
      viewMode === "anonymized"
        ? previewSegments(para.text, para.start, detections, pseudonymMap)
        : segmentText(para.text, para.start, detections);
    content = segments.map((segment) =>
      segment.type === "text" ? (
        segment.text
      ) : (
        <DetectionMark
          key={`${segment.detection.id}@${segment.start}`}
          detection={segment.detection}
          isSelected={segment.detection.id === selectedDetectionId}
          onClick={onMarkClick}
        >
          {segment.text}
        </DetectionMark>
      ),
    );
  }

  const open = popover ? detections.find((d) => d.id === popover.id) : undefined;
  const close = () => setPopover(null);

  return (
    <p ref={measure} className="tavrin-paragraph" data-paragraph-index={para.index} style={top === null ? undefined : { position: "absolute", top }}>
      {content}
      {open && popover && (
        <DetectionPopover
          detection={open}
          isOpen
          onOpenChange={(next) => {
            if (!next) close();
          }}
          anchor={popover.anchor}
          editable={!isLocalFinding(open)}
          customLabels={customLabels}
          onConfirm={() => onConfirm(open)}
          onReject={() => onReject(open)}
          onReclassify={(type, label) => onReclassify(open, type, label)}
        />
      )}
    </p>
  );
});
