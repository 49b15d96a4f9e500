import { Gauge } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { WritableSettings } from "../api/settings";
import { useSettingsStore } from "../stores/settingsStore";
import { Select } from "../ui/Select";
import { saveSetting } from "./saveSetting";
import { SettingsSection } from "./SettingsSection";

type DetectionDepth = WritableSettings["detection_depth"];

/** Thorough or fast review of each finding, with a line on what the stored choice means. */
export function DetectionDepthSection() {
  const { t } = useTranslation();
  const detectionDepth = useSettingsStore((state) => state.detectionDepth);
  const options: { value: DetectionDepth; label: string }[] = [
    { value: "thorough", label: t("settings.depthThorough") },
    { value: "fast", label: t("settings.depthFast") },
  ];
  return (
    <SettingsSection icon={Gauge} title={t("settings.detectionDepth")} hint={t("settings.detectionDepthHint")}>
      <Select
        value={detectionDepth}
        options={options}
        onValueChange={(depth) => void saveSetting("detection_depth", depth)}
        label={t("settings.detectionDepth")}
        width="12rem"
      />
      <p className="tavrin-settings__note">
        {detectionDepth === "fast" ? t("settings.depthFastDesc") : t("settings.depthThoroughDesc")}
      </p>
    </SettingsSection>
  );
}
