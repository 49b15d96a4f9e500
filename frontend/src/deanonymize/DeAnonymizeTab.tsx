import { useTranslation } from "react-i18next";

/** The de-anonymize tab: returned text or files get their real values back. */
export default function DeAnonymizeTab() {
  const { t } = useTranslation();
  return (
    <section className="tavrin-tab-view" data-testid="deanonymize-tab">
      <h2>{t("tabs.deanonymize")}</h2>
    </section>
  );
}
