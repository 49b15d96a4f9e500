import { Languages } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { WritableSettings } from "../api/settings";
import { useSettingsStore } from "../stores/settingsStore";
import { Select } from "../ui/Select";
import { saveSetting } from "./saveSetting";
import { SettingsSection } from "./SettingsSection";

type DetectionLanguage = WritableSettings["detection_language"];

/** The languages detection looks for personal data in. */
export function DetectionLanguageSection() {
  const { t } = useTranslation();
  const detectionLanguage = useSettingsStore((state) => state.detectionLanguage);
  const options: { value: DetectionLanguage; label: string }[] = [
    { value: "de", label: t("settings.langDe") },
    { value: "en", label: t("settings.langEn") },
    { value: "both", label: t("settings.langBoth") },
  ];
  return (
    <SettingsSection icon={Languages} title={t("settings.detectionLanguage")} hint={t("settings.detectionLanguageHint")}>
      <Select
        value={detectionLanguage}
        options={options}
        onValueChange={(language) => void saveSetting("detection_language", language)}
        label={t("settings.detectionLanguage")}
        width="12rem"
      />
    </SettingsSection>
  );
}
