import { Search } from "lucide-react";
import { useDeferredValue, useId, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useDetectionStore, type DetectionState } from "../../../stores/detectionStore";
import { groupDetections, type ReviewGrouping } from "../reviewGroups";
import type { ReviewHandlers } from "../useReviewHandlers";
import { PanelList } from "./PanelList";
import { ResidualRiskBanner } from "./ResidualRiskBanner";
import "../review.css";

export interface ReviewPanelProps {
  activeDetectionId: string | null;
  handlers: ReviewHandlers;
}

/** What the panel shows before its first grouping is done. */
const NO_FINDINGS = { detections: [], confidenceThreshold: 0, enabledTypes: [], disabledLabels: [] };

type Filters = typeof NO_FINDINGS | Pick<DetectionState, "detections" | "confidenceThreshold" | "enabledTypes" | "disabledLabels">;

/**
 * The grouping of the last filters, kept outside the render: a render of the
 * panel that the page's own work interrupts (scrolling the text, each step of
 * the slider) starts over and would otherwise group every finding again, and
 * over a long document never get to the end.
 */
class LastGrouping {
  private filters: Filters | null = null;
  private grouping: ReviewGrouping | null = null;

  of(filters: Filters): ReviewGrouping {
    if (this.filters !== filters || !this.grouping) {
      this.grouping = groupDetections(filters.detections, filters.confidenceThreshold, filters.enabledTypes, filters.disabledLabels);
      this.filters = filters;
    }
    return this.grouping;
  }
}

/**
 * The findings grouped by type and custom label beside the text, with the
 * possible PII below; it follows the detection store's findings and filters.
 */
export function ReviewPanel({ activeDetectionId, handlers }: ReviewPanelProps) {
  const titleId = useId();
  const { t } = useTranslation();
  const detections = useDetectionStore((state) => state.detections);
  const confidenceThreshold = useDetectionStore((state) => state.confidenceThreshold);
  const enabledTypes = useDetectionStore((state) => state.enabledTypes);
  const disabledLabels = useDetectionStore((state) => state.disabledLabels);
  const isDetectionComplete = useDetectionStore((state) => state.stage === "complete" && !state.isDetecting);
  // The panel follows the filters in an interruptible render of its own, so
  // moving the slider over thousands of findings never holds up the page.
  const current = useMemo(
    () => ({ detections, confidenceThreshold, enabledTypes, disabledLabels }),
    [detections, confidenceThreshold, enabledTypes, disabledLabels],
  );
  // The first drawing, too, is one of these renders: the text is painted
  // before the panel has grouped its first finding.
  const filters = useDeferredValue(current, NO_FINDINGS);
  const [lastGrouping] = useState(() => new LastGrouping());
  const { groups, possible, visibleCount } = lastGrouping.of(filters);

  let body: ReactNode;
  if (isDetectionComplete && detections.length === 0) {
    body = (
      <div className="tavrin-review-panel__empty" data-testid="review-empty">
        <Search size={20} aria-hidden />
        <p>{t("detection.noDetections")}</p>
      </div>
    );
  } else if (filters === NO_FINDINGS) {
    body = null;
  } else if (visibleCount === 0 && possible.length === 0) {
    body = (
      <div className="tavrin-review-panel__empty" data-testid="review-filter-hint">
        <p>{t("review.noDetectionsFilter")}</p>
        <p className="tavrin-review-panel__hint">{t("review.noDetectionsFilterHint")}</p>
      </div>
    );
  } else {
    body = (
      <PanelList groups={groups} possible={possible} activeDetectionId={activeDetectionId} handlers={handlers} />
    );
  }

  return (
    <aside className="tavrin-viewer__side tavrin-review-panel" data-tour="review-panel" data-testid="review-panel" aria-labelledby={titleId}>
      <div className="tavrin-review-panel__header">
        <h2 id={titleId} className="tavrin-review-panel__title">{t("review.detections")}</h2>
        <span className="tavrin-review-panel__count" data-testid="review-visible-count">
          {t("review.itemsVisible", { count: visibleCount })}
        </span>
      </div>
      <ResidualRiskBanner />
      {body}
      <p className="tavrin-review-panel__scope">{t("review.scopeNote")}</p>
    </aside>
  );
}
