import { X } from "lucide-react";
import { useTranslation } from "react-i18next";

/** Says in words that a finding was rejected, beside its struck-through text. */
export function RejectedBadge() {
  const { t } = useTranslation();
  return (
    <span className="tavrin-badge" data-tone="rejected">
      <X size={10} aria-hidden />
      {t("review.rejected")}
    </span>
  );
}
