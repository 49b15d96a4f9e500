import { useTranslation } from "react-i18next";

/** The settings tab. */
export default function SettingsTab() {
  const { t } = useTranslation();
  return (
    <section className="tavrin-tab-view" data-testid="settings-tab">
      <h2>{t("tabs.settings")}</h2>
    </section>
  );
}
