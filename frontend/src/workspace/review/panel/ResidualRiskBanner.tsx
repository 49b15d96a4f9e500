import { Info, X } from "lucide-react";
import { useEffect, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useDetectionStore } from "../../../stores/detectionStore";
import { useDocumentStore } from "../../../stores/documentStore";
import { IconButton } from "../../../ui/IconButton";
import { residualRiskSignature, useResidualRiskStore } from "../residualRiskStore";

/** A note when the document combines details that can point to a person indirectly. */
export function ResidualRiskBanner() {
  const { t } = useTranslation();
  const documentId = useDocumentStore((state) => state.id);
  const detections = useDetectionStore((state) => state.detections);
  const advisory = useResidualRiskStore((state) => state.advisory);
  const advisoryDocument = useResidualRiskStore((state) => state.documentId);
  const dismissed = useResidualRiskStore((state) => state.dismissed);
  const signature = useMemo(() => residualRiskSignature(detections), [detections]);
  const isDismissed = documentId !== null && dismissed.has(documentId);

  useEffect(() => {
    if (documentId !== null && !isDismissed) void useResidualRiskStore.getState().load(documentId);
  }, [documentId, signature, isDismissed]);

  if (documentId === null || isDismissed || advisoryDocument !== documentId || advisory?.flagged !== true) return null;
  return (
    <div className="tavrin-residual-risk" role="note" data-testid="residual-risk">
      <Info size={16} aria-hidden />
      <div>
        <p className="tavrin-residual-risk__title">{t("review.residualRisk.title")}</p>
        <p>{t("review.residualRisk.body")}</p>
      </div>
      <IconButton
        label={t("common.close")}
        onClick={() => useResidualRiskStore.getState().dismiss(documentId)}
      >
        <X size={14} aria-hidden />
      </IconButton>
    </div>
  );
}
