import { ArrowLeftRight, ArrowRight } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useUIStore } from "../stores/uiStore";
import { Button } from "../ui/Button";

/** Nothing to restore against yet: points the user to the anonymize tab. */
export function DeanonymizeEmptyState() {
  const { t } = useTranslation();
  const setActiveTab = useUIStore((state) => state.setActiveTab);
  return (
    <div className="tavrin-deanon-state">
      <ArrowLeftRight size={48} aria-hidden />
      <h2 className="tavrin-deanon-state__heading">{t("deanonymize.noMapping")}</h2>
      <p className="tavrin-deanon-state__text">{t("deanonymize.noMappingHint")}</p>
      <Button onClick={() => setActiveTab("anonymize")}>
        <ArrowRight size={16} aria-hidden />
        {t("deanonymize.goToAnonymize")}
      </Button>
    </div>
  );
}
