import { ListChecks } from "lucide-react";
import { useTranslation } from "react-i18next";
import { SettingsSection } from "./SettingsSection";

/** Always-flag and never-flag rules. For now the section's frame only; the rule list comes with the rules editor. */
export function RulesSection() {
  const { t } = useTranslation();
  return <SettingsSection icon={ListChecks} title={t("settings.rules.title")} hint={t("settings.rules.hint")} />;
}
