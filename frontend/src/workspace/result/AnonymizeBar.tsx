import { CheckCircle2, Shield } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useDetectionStore } from "../../stores/detectionStore";
import { Button } from "../../ui/Button";
import { Spinner } from "../../ui/Spinner";
import { useAnonymizeCounts } from "./useAnonymizeCounts";
import "./result.css";

export interface AnonymizeBarProps {
  isAnonymizing: boolean;
  onAnonymize: () => void;
}

/**
 * How many of the detection store's findings anonymization will replace under
 * its current filters, and the button that does it.
 */
export function AnonymizeBar({ isAnonymizing, onAnonymize }: AnonymizeBarProps) {
  const { t } = useTranslation();
  const counts = useAnonymizeCounts(
    useDetectionStore((state) => state.detections),
    useDetectionStore((state) => state.enabledTypes),
    useDetectionStore((state) => state.confidenceThreshold),
    useDetectionStore((state) => state.disabledLabels),
  );

  if (isAnonymizing) {
    return (
      <div className="tavrin-anonymize-bar tavrin-anonymize-bar--working" data-tour="anonymize-bar" data-testid="anonymize-bar">
        <div className="tavrin-anonymize-bar__row">
          <Spinner size={16} />
          <span>{t("anonymize.progressWorking")}</span>
        </div>
        <div className="tavrin-anonymize-bar__stripe" aria-hidden />
      </div>
    );
  }

  return (
    <div className="tavrin-anonymize-bar" data-tour="anonymize-bar" data-testid="anonymize-bar">
      <div className="tavrin-anonymize-bar__row">
        <CheckCircle2 size={16} aria-hidden className="tavrin-anonymize-bar__icon" />
        <span data-testid="anonymize-counts">
          {t("anonymize.readyCount", { count: counts.ready })}
          {counts.confirmed > 0 && (
            <> {t("anonymize.readyDetail", { confirmed: counts.confirmed, pending: counts.pending })}</>
          )}
          {counts.rejected > 0 && <> · {t("anonymize.rejectedCount", { count: counts.rejected })}</>}
        </span>
        <span className="tavrin-viewer__gap" />
        <Button size="sm" disabled={counts.ready === 0} onClick={onAnonymize}>
          <Shield size={14} aria-hidden />
          {t("anonymize.anonymize")}
        </Button>
      </div>
    </div>
  );
}
