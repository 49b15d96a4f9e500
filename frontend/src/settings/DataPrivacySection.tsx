import { Lock } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { MoveMachinePath } from "./moveMachinePath";
import { SettingsSection } from "./SettingsSection";

export interface DataPrivacySectionProps {
  /** Opens the move-machine guide on the given path. */
  onOpenWizard: (path: MoveMachinePath) => void;
}

/**
 * Key backup and restore, the restorability check and deletion of all data.
 * For now the section's frame only; its controls come with the key backup.
 */
export function DataPrivacySection(_props: DataPrivacySectionProps) {
  const { t } = useTranslation();
  return <SettingsSection icon={Lock} title={t("settings.dataSecurity")} hint={t("settings.dataSecurityHint")} />;
}
