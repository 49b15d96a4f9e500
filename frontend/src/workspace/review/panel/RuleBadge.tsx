import { useTranslation } from "react-i18next";

/** Marks a finding that a custom rule made. */
export function RuleBadge() {
  const { t } = useTranslation();
  return (
    <span className="tavrin-badge" data-tone="rule" title={t("review.ruleBadgeHint")}>
      {t("review.sourceRule")}
    </span>
  );
}
