import { Shield } from "lucide-react";
import { useTranslation } from "react-i18next";
import { ALL_PII_TYPES, type PiiType } from "../domain/piiTypes";
import { toggled } from "../domain/toggled";
import { useSettingsStore } from "../stores/settingsStore";
import { TypeDot } from "../workspace/review/TypeDot";
import { saveSetting } from "./saveSetting";
import { SettingsSection } from "./SettingsSection";

/**
 * The types every detection run starts with. A ticked type is added at the
 * end of the stored list, so the list keeps the order in which the user chose
 * the types until "Select all" restores the canonical order.
 */
export function DefaultPiiTypesSection() {
  const { t } = useTranslation();
  const stored = useSettingsStore((state) => state.defaultPiiTypes);
  const allChosen = stored.length === ALL_PII_TYPES.length;

  // Built from the list as the earlier saves leave it, not as it is shown
  // now, so two quick clicks both count.
  const toggle = (type: PiiType) => void saveSetting("default_pii_types", (latest) => toggled(latest.defaultPiiTypes, type));

  return (
    <SettingsSection icon={Shield} title={t("settings.defaultPiiTypes")} hint={t("settings.defaultPiiTypesHint")}>
      <div>
        <button
          type="button"
          className="tavrin-text-button tavrin-settings__select-all"
          onClick={() => void saveSetting("default_pii_types", allChosen ? [] : [...ALL_PII_TYPES])}
        >
          {allChosen ? t("review.deselectAll") : t("review.selectAll")}
        </button>
      </div>
      <div className="tavrin-pii-choices">
        {ALL_PII_TYPES.map((type) => (
          <label key={type} className="tavrin-pii-choice">
            <input type="checkbox" checked={stored.includes(type)} onChange={() => toggle(type)} />
            <TypeDot type={type} />
            <span>{t(`piiTypes.${type}`)}</span>
          </label>
        ))}
      </div>
    </SettingsSection>
  );
}
