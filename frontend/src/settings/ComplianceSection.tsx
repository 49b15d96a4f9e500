import { FileCheck } from "lucide-react";
import { useTranslation } from "react-i18next";
import { SettingsSection } from "./SettingsSection";

/** A project's mapping export and its destruction with a certificate. For now the section's frame only. */
export function ComplianceSection() {
  const { t } = useTranslation();
  return <SettingsSection icon={FileCheck} title={t("settings.compliance")} hint={t("settings.complianceHint")} />;
}
