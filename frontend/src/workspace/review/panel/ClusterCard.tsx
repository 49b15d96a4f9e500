import { Check, ChevronDown, ChevronRight, X } from "lucide-react";
import { memo, useState } from "react";
import { useTranslation } from "react-i18next";
import type { WorkspaceDetection } from "../../../stores/detectionStore";
import { IconButton } from "../../../ui/IconButton";
import { TypeDot } from "../TypeDot";
import type { ReviewHandlers } from "../useReviewHandlers";
import { Percent } from "./Percent";
import { RejectedBadge } from "./RejectedBadge";
import { RuleBadge } from "./RuleBadge";

export interface ClusterCardProps {
  occurrences: WorkspaceDetection[];
  activeDetectionId: string | null;
  handlers: ReviewHandlers;
}

/** One entity's occurrences as a card that unfolds into the list of them. */
export const ClusterCard = memo(function ClusterCard({ occurrences, activeDetectionId, handlers }: ClusterCardProps) {
  const { onScrollTo, onConfirmCluster, onRejectCluster } = handlers;
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const first = occurrences[0]!;
  let longest = first;
  let highest = first.confidence;
  for (const d of occurrences) {
    if (d.text.length > longest.text.length) longest = d;
    if (d.confidence > highest) highest = d.confidence;
  }
  const allRejected = occurrences.every((d) => d.status === "rejected");
  const allConfirmed = occurrences.every((d) => d.status === "confirmed");
  const hasRule = occurrences.some((d) => d.rule_id);
  const active = !open && occurrences.some((d) => d.id === activeDetectionId);
  const toggle = () => setOpen(!open);
  return (
    <div className="tavrin-cluster" data-testid="cluster-card" data-rejected={allRejected || undefined}>
      <div
        className="tavrin-card"
        data-active={active || undefined}
        data-status={allRejected ? "rejected" : allConfirmed ? "confirmed" : "pending"}
      >
        <button type="button" className="tavrin-card__main" aria-expanded={open} onClick={toggle}>
          {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
          <TypeDot type={first.pii_type} />
          <span className="tavrin-card__body">
            <span className="tavrin-card__text">{longest.text}</span>
            <span className="tavrin-card__facts">
              <Percent confidence={highest} />
              <span className="tavrin-badge" title={t("review.occurrences", { n: occurrences.length })}>
                ×{occurrences.length}
              </span>
              {allConfirmed && (
                <span className="tavrin-badge" data-tone="confirmed">
                  ✓
                </span>
              )}
              {allRejected && <RejectedBadge />}
              {hasRule && <RuleBadge />}
            </span>
          </span>
        </button>
        <span className="tavrin-card__actions">
          {!allConfirmed && (
            <IconButton label={t("review.confirmEntity")} className="tavrin-card__action" onClick={() => onConfirmCluster(occurrences)}>
              <Check size={14} aria-hidden />
            </IconButton>
          )}
          {!allRejected && (
            <IconButton label={t("review.rejectEntity")} className="tavrin-card__action" onClick={() => onRejectCluster(occurrences)}>
              <X size={14} aria-hidden />
            </IconButton>
          )}
        </span>
      </div>
      {open && (
        <ol className="tavrin-cluster__occurrences">
          {occurrences.map((d, i) => (
            <li key={d.id}>
              <button
                type="button"
                className="tavrin-cluster__occurrence"
                data-status={d.status}
                data-active={d.id === activeDetectionId || undefined}
                onClick={() => onScrollTo(d)}
              >
                <span className="tavrin-cluster__number">{i + 1}.</span>
                <span className="tavrin-card__text">{d.text}</span>
                {d.status === "confirmed" && <Check size={12} aria-hidden />}
                {d.status === "rejected" && <X size={12} aria-hidden />}
              </button>
            </li>
          ))}
        </ol>
      )}
    </div>
  );
});
