import { MonitorSmartphone } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { ThemeChoice } from "../theme/theme";
import { useThemeStore } from "../theme/themeStore";
import { Select } from "../ui/Select";
import { SettingsSection } from "./SettingsSection";

/** Light, dark or the system's choice; kept in the browser alone, so it changes without a request or a toast. */
export function AppearanceSection() {
  const { t } = useTranslation();
  const theme = useThemeStore((state) => state.theme);
  const setTheme = useThemeStore((state) => state.setTheme);
  const options: { value: ThemeChoice; label: string }[] = [
    { value: "system", label: t("settings.themeSystem") },
    { value: "light", label: t("settings.themeLight") },
    { value: "dark", label: t("settings.themeDark") },
  ];
  return (
    <SettingsSection icon={MonitorSmartphone} title={t("settings.theme")} hint={t("settings.themeHint")}>
      <Select value={theme} options={options} onValueChange={setTheme} label={t("settings.theme")} width="12rem" />
    </SettingsSection>
  );
}
