import { Layers } from "lucide-react";
import { useTranslation } from "react-i18next";
import { SettingsSection } from "./SettingsSection";

/** Saved detection profiles and presets. For now the section's frame only; the profile list comes with the profiles editor. */
export function ProfilesSection() {
  const { t } = useTranslation();
  return <SettingsSection icon={Layers} title={t("settings.profiles.title")} hint={t("settings.profiles.hint")} />;
}
