import { ArrowUp } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import type { WorkspaceDetection } from "../../../stores/detectionStore";
import { IconButton } from "../../../ui/IconButton";
import type { ReviewGroup } from "../reviewGroups";
import type { ReviewHandlers } from "../useReviewHandlers";
import { useRevealedCount } from "../useRevealedCount";
import { CardItem } from "./CardItem";
import { TypeGroup } from "./TypeGroup";

interface PanelListProps {
  groups: readonly ReviewGroup[];
  possible: readonly WorkspaceDetection[];
  activeDetectionId: string | null;
  handlers: ReviewHandlers;
}

/**
 * The groups and the possible PII. Drawn again only when the grouping or the
 * selection changes, not on every move of the filters that the grouping
 * has not caught up with yet.
 */
export const PanelList = memo(function PanelList({ groups, possible, activeDetectionId, handlers }: PanelListProps) {
  const { t } = useTranslation();
  const { count: possibleCount, marker: possibleMarker } = useRevealedCount(possible.length);
  return (
    <div className="tavrin-review-panel__list" data-reveal-root>
      {groups.map((group) => (
        <TypeGroup
          key={group.key}
          type={group.type}
          customLabel={group.customLabel}
          detections={group.detections}
          activeDetectionId={activeDetectionId}
          handlers={handlers}
        />
      ))}
      {possible.length > 0 && (
        <section className="tavrin-possible" data-testid="possible-pii">
          <h3 className="tavrin-possible__title">{t("review.possiblePii")}</h3>
          <p className="tavrin-review-panel__hint">{t("review.possiblePiiHint")}</p>
          {possible.slice(0, possibleCount).map((detection) => (
            <div key={detection.id} className="tavrin-possible__row">
              <CardItem
                detection={detection}
                isActive={detection.id === activeDetectionId}
                handlers={handlers}
              />
              <IconButton
                label={t("review.promote")}
                className="tavrin-card__action tavrin-possible__promote"
                onClick={() => handlers.onPromote(detection)}
              >
                <ArrowUp size={14} aria-hidden />
              </IconButton>
            </div>
          ))}
          {possibleCount < possible.length && <div ref={possibleMarker} className="tavrin-reveal-marker" />}
        </section>
      )}
    </div>
  );
});
