import { ShieldAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import "../ui/ui.css";

/**
 * Shown in place of the start view while the database key must be restored.
 * Its restore action arrives with the key backup and restore views.
 */
export function KeyRecoveryNotice() {
  const { t } = useTranslation();
  return (
    <div role="alert" className="tavrin-alert" data-testid="key-recovery-notice">
      <ShieldAlert size={18} aria-hidden className="tavrin-destructive-icon" />
      <div>
        <p className="tavrin-alert__title">{t("recovery.title")}</p>
        <p className="tavrin-alert__text">{t("recovery.body")}</p>
      </div>
    </div>
  );
}
