import { AlertTriangle, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useDetectionStore } from "../../stores/detectionStore";
import { Tip } from "./Tip";
import { IconButton } from "../../ui/IconButton";

/** The run's warnings, one line per reason; closing removes them all. */
export function DetectionWarningsBanner() {
  const { t, i18n } = useTranslation();
  const warnings = useDetectionStore((state) => state.warnings);
  const dismissWarnings = useDetectionStore((state) => state.dismissWarnings);
  if (warnings.length === 0) return null;
  return (
    <div className="tavrin-viewer__warnings" role="status" data-testid="detection-warnings">
      <AlertTriangle size={16} aria-hidden />
      <ul className="tavrin-detection-warnings__list">
        {warnings.map((warning) => {
          const key = `detection.warnings.${warning.reason}`;
          const text = i18n.exists(key) ? t(key as "detection.warnings.slm_low_memory") : warning.message || t("detection.reducedAccuracy");
          return <li key={warning.reason}>{text}</li>;
        })}
      </ul>
      <Tip content={t("common.close")}>
        <IconButton label={t("common.close")} hint={false} className="tavrin-detection-warnings__close" onClick={dismissWarnings}>
          <X size={14} aria-hidden />
        </IconButton>
      </Tip>
    </div>
  );
}
