import { ScrollText } from "lucide-react";
import { useTranslation } from "react-i18next";
import { SettingsSection } from "./SettingsSection";

/** The processing-log section and its viewer. For now the section's frame only. */
export function ProcessingLogDialog() {
  const { t } = useTranslation();
  return <SettingsSection icon={ScrollText} title={t("processingLog.title")} hint={t("processingLog.hint")} />;
}
