import { ShieldAlert } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { retryAfterCredentialStore } from "../stores/workspaceActions";
import { Button } from "../ui/Button";
import "./safety.css";

/**
 * Shown in place of the start view while the backend cannot reach the system
 * credential store that keeps its key (for the project list, or for the
 * document being opened): the data waits unchanged until the user has
 * unlocked or repaired the store and tries again.
 */
export function CredentialStoreNotice() {
  const { t } = useTranslation();
  const [trying, setTrying] = useState(false);
  const tryAgain = async () => {
    setTrying(true);
    await retryAfterCredentialStore();
    setTrying(false);
  };
  return (
    <div role="alert" className="tavrin-amber-box" data-testid="credential-store-notice">
      <ShieldAlert size={20} aria-hidden className="tavrin-amber-box__icon" />
      <div className="tavrin-amber-box__body">
        <p className="tavrin-recovery-notice__text">{t("apiErrors.CREDENTIAL_STORE_UNAVAILABLE")}</p>
        <div>
          <Button size="sm" disabled={trying} onClick={() => void tryAgain()}>
            {t("recovery.tryAgain")}
          </Button>
        </div>
      </div>
    </div>
  );
}
