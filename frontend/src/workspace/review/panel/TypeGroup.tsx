import { ChevronDown, ChevronRight } from "lucide-react";
import { memo, useState } from "react";
import { useTranslation } from "react-i18next";
import type { PiiType } from "../../../domain/piiTypes";
import { oncePerObject } from "../../../domain/oncePerObject";
import type { WorkspaceDetection } from "../../../stores/detectionStore";
import { groupItems, type ReviewItem } from "../reviewGroups";
import { TypeDot } from "../TypeDot";
import type { ReviewHandlers } from "../useReviewHandlers";
import { useRevealedCount } from "../useRevealedCount";
import { CardItem } from "./CardItem";
import { ClusterCard } from "./ClusterCard";

export interface TypeGroupProps {
  type: PiiType;
  customLabel?: string | null;
  detections: readonly WorkspaceDetection[];
  activeDetectionId: string | null;
  handlers: ReviewHandlers;
}

/**
 * A group's cards, kept with its findings list rather than in the render: a
 * render of the panel that is interrupted starts over, and keeps them.
 */
const itemsOf = oncePerObject((detections: readonly WorkspaceDetection[]): ReviewItem[] => groupItems(detections));

/** The findings of one type or custom label, folded into clusters, drawn a step at a time. */
export const TypeGroup = memo(function TypeGroup({
  type,
  customLabel = null,
  detections,
  activeDetectionId,
  handlers,
}: TypeGroupProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(true);
  const items = itemsOf(detections);
  const { count: shownCount, marker: shownMarker } = useRevealedCount(items.length);
  let confirmed = 0;
  let pending = 0;
  for (const d of detections) {
    if (d.status === "confirmed") confirmed += 1;
    else if (d.status === "pending") pending += 1;
  }
  const name = customLabel ?? t(`piiTypes.${type}`);
  return (
    <section className="tavrin-type-group" data-testid="type-group" data-group={customLabel ? `label:${customLabel}` : type}>
      <button type="button" className="tavrin-type-group__header" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
        <TypeDot type={type} customLabel={customLabel !== null} />
        <span className="tavrin-type-group__name">{name}</span>
        <span className="tavrin-toolbar__gap" />
        {confirmed > 0 && (
          <span className="tavrin-badge" data-tone="confirmed">
            {confirmed} ✓
          </span>
        )}
        {pending > 0 && <span className="tavrin-badge">{pending}</span>}
      </button>
      {open &&
        items.slice(0, shownCount).map((item) =>
          item.kind === "single" ? (
            <CardItem
              key={item.key}
              detection={item.detection}
              isActive={item.detection.id === activeDetectionId}
              handlers={handlers}
            />
          ) : (
            <ClusterCard
              key={item.key}
              occurrences={item.occurrences}
              activeDetectionId={item.occurrences.some((d) => d.id === activeDetectionId) ? activeDetectionId : null}
              handlers={handlers}
            />
          ),
        )}
      {open && shownCount < items.length && <div ref={shownMarker} className="tavrin-reveal-marker" />}
    </section>
  );
});
