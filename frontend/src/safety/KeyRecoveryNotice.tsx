import { ShieldAlert } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { MoveMachineDialog } from "../settings/MoveMachineDialog";
import { Button } from "../ui/Button";
import "./safety.css";

/** Shown in place of the start view while the database key must be restored; opens the guide at the restore. */
export function KeyRecoveryNotice() {
  const { t } = useTranslation();
  const [guideOpen, setGuideOpen] = useState(false);
  return (
    <div role="alert" className="tavrin-amber-box" data-testid="key-recovery-notice">
      <ShieldAlert size={20} aria-hidden className="tavrin-amber-box__icon" />
      <div className="tavrin-amber-box__body">
        <p className="tavrin-recovery-notice__title">{t("recovery.title")}</p>
        <p className="tavrin-recovery-notice__text">{t("recovery.body")}</p>
        <div>
          <Button size="sm" onClick={() => setGuideOpen(true)}>
            {t("recovery.restoreAction")}
          </Button>
        </div>
      </div>
      <MoveMachineDialog open={guideOpen} onOpenChange={setGuideOpen} initialPath="new" />
    </div>
  );
}
