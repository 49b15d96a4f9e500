import { useTranslation } from "react-i18next";
import type { TranslationKey } from "../../i18n/i18n";
import { useDetectionStore } from "../../stores/detectionStore";
import { Spinner } from "../../ui/Spinner";

/** The running detection's stage and its last message. */
export function StageLine() {
  const { t, i18n } = useTranslation();
  const stage = useDetectionStore((state) => state.stage);
  const message = useDetectionStore((state) => state.stageMessage);
  const nameKey = `detection.stageName.${stage}` as TranslationKey;
  const name = i18n.exists(nameKey) ? String(t(nameKey)) : "";

  return (
    <div className="tavrin-viewer__stage" role="status" data-testid="stage-line">
      <Spinner size={14} />
      {name !== "" && <span className="tavrin-viewer__stage-name">{name} —</span>}
      <span>{message || t("detection.stages.starting")}</span>
    </div>
  );
}
