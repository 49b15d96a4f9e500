import { Globe } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useSettingsStore } from "../stores/settingsStore";
import { Select, type SelectOption } from "../ui/Select";
import { saveSetting } from "./saveSetting";
import { SettingsSection } from "./SettingsSection";

// Each language is named in its own words, whatever the interface speaks.
const LANGUAGES: readonly SelectOption<"en" | "de">[] = [
  { value: "en", label: "English" },
  { value: "de", label: "Deutsch" },
];

/** The interface language; a saved choice switches the whole interface at once. */
export function LanguageSection() {
  const { t } = useTranslation();
  const uiLanguage = useSettingsStore((state) => state.uiLanguage);
  return (
    <SettingsSection icon={Globe} title={t("settings.language")} hint={t("settings.languageHint")}>
      <Select
        value={uiLanguage}
        options={LANGUAGES}
        onValueChange={(language) => void saveSetting("ui_language", language)}
        label={t("settings.language")}
        width="12rem"
      />
    </SettingsSection>
  );
}
