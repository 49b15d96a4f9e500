import { EyeOff, ScanText } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";
import type { ViewMode } from "../../../stores/detectionStore";
import { Button } from "../../../ui/Button";
import { Tip } from "../Tip";

/** Switches between the original text and the placeholder preview. */
export const ViewModeToggle = memo(function ViewModeToggle({ viewMode, onToggle }: { viewMode: ViewMode; onToggle: () => void }) {
  const { t } = useTranslation();
  const preview = viewMode === "anonymized";
  return (
    <Tip content={preview ? t("review.switchOriginal") : t("review.previewAnonymized")}>
      <Button variant={preview ? "default" : "outline"} size="sm" onClick={onToggle} data-testid="view-mode-toggle" aria-pressed={preview}>
        {preview ? <EyeOff size={14} aria-hidden /> : <ScanText size={14} aria-hidden />}
        {preview ? t("review.viewAnonymized") : t("review.viewOriginal")}
      </Button>
    </Tip>
  );
});
