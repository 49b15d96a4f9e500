import { SlidersHorizontal } from "lucide-react";
import { useTranslation } from "react-i18next";
import { roundedThreshold, sensitivityLabel, thresholdText } from "../domain/sensitivity";
import { useSettingsStore } from "../stores/settingsStore";
import { Slider } from "../ui/Slider";
import { saveSetting } from "./saveSetting";
import { SettingsSection } from "./SettingsSection";

/**
 * The confidence threshold every review starts with. The thumb shows the
 * stored value, so during a drag every step it reaches is saved and the
 * thumb follows as the backend confirms each one.
 */
export function DefaultSensitivitySection() {
  const { t } = useTranslation();
  const threshold = useSettingsStore((state) => state.defaultThreshold);
  return (
    <SettingsSection icon={SlidersHorizontal} title={t("settings.defaultSensitivity")} hint={t("settings.defaultSensitivityHint")}>
      <div className="tavrin-settings__row">
        <Slider
          className="tavrin-settings__slider"
          min={0}
          max={1}
          step={0.05}
          value={threshold}
          onValueChange={(next) => {
            if (roundedThreshold(next) !== threshold) void saveSetting("default_threshold", thresholdText(next));
          }}
          label={t("settings.defaultSensitivity")}
        />
        <span className="tavrin-settings__sensitivity" data-testid="default-sensitivity-label">
          {sensitivityLabel(threshold, t)} ({Math.round(threshold * 100)}%)
        </span>
      </div>
    </SettingsSection>
  );
}
