import * as Slider from "@radix-ui/react-slider";
import { SlidersHorizontal } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Tip } from "../Tip";

/** "Strict" from 0.7, "Balanced" from 0.4, else "Aggressive". */
export function sensitivityKey(value: number) {
  if (value >= 0.7) return "review.sensitivityStrict" as const;
  if (value >= 0.4) return "review.sensitivityBalanced" as const;
  return "review.sensitivityAggressive" as const;
}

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
        <Slider.Root
          className="tavrin-slider"
          min={0}
          max={1}
          step={0.05}
          value={[value]}
          onValueChange={([next]) => {
            if (next !== undefined) onChange(Math.round(next * 100) / 100);
          }}
        >
          <Slider.Track className="tavrin-slider__track">
            <Slider.Range className="tavrin-slider__range" />
          </Slider.Track>
          <Slider.Thumb className="tavrin-slider__thumb" aria-label={t("review.confidenceThreshold")} />
        </Slider.Root>
        <span className="tavrin-sensitivity__text" data-testid="sensitivity-text">
          {t(sensitivityKey(value))} ({Math.round(value * 100)}%)
        </span>
      </div>
    </Tip>
  );
}
