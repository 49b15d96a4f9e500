import { SlidersHorizontal } from "lucide-react";
import { useTranslation } from "react-i18next";
import { roundedThreshold, sensitivityKey } from "../../../domain/sensitivity";
import { Slider } from "../../../ui/Slider";
import { Tip } from "../Tip";

/** The review threshold: 0 to 1 in steps of 0.05, with its name and percentage. */
export function SensitivitySlider({ value, onChange }: { value: number; onChange: (value: number) => void }) {
  const { t } = useTranslation();
  return (
    <Tip
      content={
        <>
          <strong>{t("review.sensitivity")}</strong>
          <br />
          {t("review.sensitivityHint")}
        </>
      }
    >
      <div className="tavrin-sensitivity" data-tour="toolbar-sensitivity">
        <SlidersHorizontal size={14} aria-hidden />
        <Slider
          min={0}
          max={1}
          step={0.05}
          value={value}
          onValueChange={(next) => onChange(roundedThreshold(next))}
          label={t("review.confidenceThreshold")}
        />
        <span className="tavrin-sensitivity__text" data-testid="sensitivity-text">
          {t(sensitivityKey(value))} ({Math.round(value * 100)}%)
        </span>
      </div>
    </Tip>
  );
}
