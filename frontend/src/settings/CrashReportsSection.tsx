import { Bug } from "lucide-react";
import { useTranslation } from "react-i18next";
import { SettingsSection } from "./SettingsSection";

/** The crash-report switch, the waiting reports and the sample reports. For now the section's frame only. */
export function CrashReportsSection() {
  const { t } = useTranslation();
  return <SettingsSection icon={Bug} title={t("settings.crashReports.title")} hint={t("settings.crashReports.hint")} />;
}
