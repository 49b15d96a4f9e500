import { Check, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { WorkspaceDetection } from "../../../stores/detectionStore";
import { IconButton } from "../../../ui/IconButton";
import { detectionCustomLabel, sourceLabel } from "../reviewGroups";
import { TypeDot } from "../TypeDot";
import { Percent } from "./Percent";
import { RejectedBadge } from "./RejectedBadge";
import { RuleBadge } from "./RuleBadge";

export interface DetectionCardProps {
  detection: WorkspaceDetection;
  isActive: boolean;
  onScrollTo: () => void;
  onConfirm: () => void;
  onReject: () => void;
}

/** One finding: its text, confidence and source, and its confirm, reject or restore button. */
export function DetectionCard({ detection, isActive, onScrollTo, onConfirm, onReject }: DetectionCardProps) {
  const { t } = useTranslation();
  const label = detectionCustomLabel(detection);
  const rejected = detection.status === "rejected";
  const confirmed = detection.status === "confirmed";
  return (
    <div
      className="tavrin-card"
      data-testid="detection-card"
      data-detection-id={detection.id}
      data-status={detection.status}
      data-active={isActive || undefined}
    >
      <button type="button" className="tavrin-card__main" onClick={onScrollTo}>
        <span className="tavrin-card__chevron-space" />
        <TypeDot type={detection.pii_type} />
        <span className="tavrin-card__body">
          <span className="tavrin-card__text">{detection.text}</span>
          <span className="tavrin-card__facts">
            <Percent confidence={detection.confidence} />
            <span>{sourceLabel(detection.source, t)}</span>
            {confirmed && (
              <span className="tavrin-badge" data-tone="confirmed">
                ✓
              </span>
            )}
            {rejected && <RejectedBadge />}
            {detection.rule_id && <RuleBadge />}
            {label && (
              <span className="tavrin-badge tavrin-mono" title={t("review.customTypeBadgeHint")}>
                [{label}]
              </span>
            )}
          </span>
        </span>
      </button>
      <span className="tavrin-card__actions">
        {rejected ? (
          <IconButton label={t("review.restore")} className="tavrin-card__action" data-always onClick={onConfirm}>
            <Check size={14} aria-hidden />
          </IconButton>
        ) : (
          <>
            {!confirmed && (
              <IconButton label={t("review.confirm")} className="tavrin-card__action" onClick={onConfirm}>
                <Check size={14} aria-hidden />
              </IconButton>
            )}
            <IconButton label={t("review.reject")} className="tavrin-card__action" onClick={onReject}>
              <X size={14} aria-hidden />
            </IconButton>
          </>
        )}
      </span>
    </div>
  );
}
