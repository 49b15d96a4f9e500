import { memo, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import { customLabelOf, isBelowThreshold, isHiddenByType } from "../../domain/detectionVisibility";
import { useDetectionStore, type WorkspaceDetection } from "../../stores/detectionStore";
import { HIDDEN_BY_THRESHOLD_CLASS, HIDDEN_BY_TYPE_CLASS, HIGHLIGHT_CLASS } from "../../stores/highlightMarks";

export type DetectionClickHandler = (detection: WorkspaceDetection, element: HTMLElement) => void;

/** "EMAIL: anna@example.org (97% confidence)" */
export function markAccessibleName(detection: Pick<WorkspaceDetection, "pii_type" | "text" | "confidence">): string {
  return `${detection.pii_type}: ${detection.text} (${Math.round(detection.confidence * 100)}% confidence)`;
}

/** The custom label a mark shows, only for an OTHER finding that has a non-empty one. */
export function markCustomLabel(detection: WorkspaceDetection): string | undefined {
  return (detection.pii_type === "OTHER" && customLabelOf(detection)) || undefined;
}

/**
 * The mark's classes. The filter classes are read from the detection store
 * when the mark is drawn, so a mark drawn late (its paragraph scrolled near,
 * its finding changed) matches the marks whose classes the store's filter
 * changes toggled in place without drawing them again.
 */
function markClassName(detection: WorkspaceDetection, label: string | undefined, isSelected: boolean): string {
  const { confidenceThreshold, enabledTypes, disabledLabels } = useDetectionStore.getState();
  const classes = [HIGHLIGHT_CLASS];
  if (isSelected) classes.push("tavrin-highlight--selected");
  if (isBelowThreshold(detection.confidence, confidenceThreshold)) classes.push(HIDDEN_BY_THRESHOLD_CLASS);
  if (isHiddenByType(detection.pii_type, label ?? null, enabledTypes, disabledLabels)) classes.push(HIDDEN_BY_TYPE_CLASS);
  return classes.join(" ");
}

export interface DetectionMarkProps {
  detection: WorkspaceDetection;
  children: ReactNode;
  isSelected: boolean;
  onClick: DetectionClickHandler;
}

/** One finding's characters within a paragraph, coloured by type and styled by status and filters. */
export const DetectionMark = memo(function DetectionMark({ detection, children, isSelected, onClick }: DetectionMarkProps) {
  const label = markCustomLabel(detection);

  const activate = (element: HTMLElement) => onClick(detection, element);
  const onMouseClick = (event: MouseEvent<HTMLElement>) => {
    event.stopPropagation();
    activate(event.currentTarget);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    event.stopPropagation();
    activate(event.currentTarget);
  };

  return (
    <mark
      role="button"
      tabIndex={0}
      aria-label={markAccessibleName(detection)}
      className={markClassName(detection, label, isSelected)}
      data-pii-confidence={String(detection.confidence)}
      data-pii-type={detection.pii_type}
      data-custom-label={label}
      data-pii-status={detection.status}
      data-detection-id={detection.id}
      onClick={onMouseClick}
      onKeyDown={onKeyDown}
    >
      {children}
    </mark>
  );
});
