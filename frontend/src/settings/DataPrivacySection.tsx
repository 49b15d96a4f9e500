import { AlertTriangle, Download, Lock, ShieldCheck, Trash2, Upload } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { ApiError } from "../api/ApiError";
import type { RestorabilityReport } from "../api/anonymization";
import { backendApi } from "../api/backendApi";
import { reloadPage } from "../bridge/hostBridge";
import { credentialStoreTextOr } from "../i18n/credentialStoreText";
import { backUpEncryptionKey } from "../safety/keyBackup";
import { announceKeyRestored, KEY_RESTORED_EVENT, restoreEncryptionKey, restoreFailureText } from "../safety/keyRestore";
import { restorabilityOutcome } from "../safety/restorability";
import { Button } from "../ui/Button";
import { Spinner } from "../ui/Spinner";
import "../safety/safety.css";
import "./dataPrivacy.css";
import { DeleteAllDataDialog } from "./DeleteAllDataDialog";
import type { MoveMachinePath } from "./moveMachinePath";
import { RestorabilityReportDialog } from "./RestorabilityReportDialog";
import { SettingsSection } from "./SettingsSection";

export interface DataPrivacySectionProps {
  /** Opens the move-machine guide on the given path. */
  onOpenWizard: (path: MoveMachinePath) => void;
}

const RESTORE_INPUT_ID = "restore-key-input";

/**
 * Key backup and restore, the recovery banner, the restorability check and
 * deletion of all data. One busy flag covers them all: while any of them
 * runs, none of the others can start.
 */
export function DataPrivacySection({ onOpenWizard }: DataPrivacySectionProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [restoreText, setRestoreText] = useState("");
  const [recoveryNeeded, setRecoveryNeeded] = useState(false);
  const [storeUnavailable, setStoreUnavailable] = useState(false);
  const [backupNeeded, setBackupNeeded] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  const [report, setReport] = useState<RestorabilityReport | null>(null);
  const [reportOpen, setReportOpen] = useState(false);

  // Read when the section is shown, and again after a restore anywhere on the
  // page; an unreadable status leaves the banners hidden.
  useEffect(() => {
    let shown = true;
    const readStatus = () =>
      backendApi.security.status().then(
        (status) => {
          if (!shown) return;
          setRecoveryNeeded(status.key_recovery_needed);
          setStoreUnavailable(status.credential_store_unavailable);
          setBackupNeeded(status.key_backup_needed === true);
        },
        () => {},
      );
    void readStatus();
    window.addEventListener(KEY_RESTORED_EVENT, readStatus);
    return () => {
      shown = false;
      window.removeEventListener(KEY_RESTORED_EVENT, readStatus);
    };
  }, []);

  const backUp = async () => {
    setBusy(true);
    await backUpEncryptionKey();
    setBusy(false);
  };

  const restore = async () => {
    const keyText = restoreText.trim();
    if (!keyText) return;
    setBusy(true);
    try {
      await restoreEncryptionKey(keyText);
      toast.success(t("settings.keyRestored"));
      setRestoreText("");
      setRecoveryNeeded(false);
      announceKeyRestored();
    } catch (failure) {
      toast.error(t(restoreFailureText(failure, "settings")));
    } finally {
      setBusy(false);
    }
  };

  const checkRestorability = async () => {
    setBusy(true);
    try {
      const answer = await backendApi.anonymization.restorabilityCheck();
      const outcome = restorabilityOutcome(answer);
      if (outcome.kind === "nothingChecked") toast.info(t("restorability.noDocuments"));
      else if (outcome.kind === "allRestorable") toast.success(t("restorability.allOk", { count: outcome.count }));
      else {
        setReport(answer);
        setReportOpen(true);
      }
    } catch (failure) {
      const locked = failure instanceof ApiError && failure.code === "KEY_RECOVERY_REQUIRED";
      toast.error(locked ? t("settings.recoveryBanner") : credentialStoreTextOr(failure, t("common.error")));
    } finally {
      setBusy(false);
    }
  };

  const deleteAllData = async () => {
    setBusy(true);
    try {
      await backendApi.security.deleteAllData();
    } catch (failure) {
      toast.error(credentialStoreTextOr(failure, t("common.error")));
      setBusy(false);
      return;
    }
    toast.success(t("settings.allDataDeleted"));
    setConfirmOpen(false);
    // Nothing held in this page life is true any more; the section stays busy until the reload.
    reloadPage();
  };

  return (
    <SettingsSection icon={Lock} title={t("settings.dataSecurity")} hint={t("settings.dataSecurityHint")}>
      {storeUnavailable && (
        <div className="tavrin-amber-box" data-testid="credential-store-banner">
          <AlertTriangle size={16} aria-hidden className="tavrin-amber-box__icon" />
          <p>{t("moveMachine.credentialStoreUnavailable")}</p>
        </div>
      )}
      {backupNeeded && (
        <div className="tavrin-amber-box" data-testid="key-backup-banner">
          <AlertTriangle size={16} aria-hidden className="tavrin-amber-box__icon" />
          <p>{t("settings.keyBackupNeeded")}</p>
        </div>
      )}
      {recoveryNeeded && (
        <div className="tavrin-amber-box" data-testid="recovery-banner">
          <AlertTriangle size={16} aria-hidden className="tavrin-amber-box__icon" />
          <div className="tavrin-amber-box__body">
            <p>{t("settings.recoveryBanner")}</p>
            <div>
              <Button variant="outline" size="sm" disabled={busy} onClick={() => onOpenWizard("new")}>
                {t("settings.recoveryGuided")}
              </Button>
            </div>
          </div>
        </div>
      )}

      <div className="tavrin-data-privacy__block">
        <div>
          <Button variant="outline" size="sm" disabled={busy} onClick={() => void backUp()}>
            <Download size={14} aria-hidden />
            {t("settings.backupKey")}
          </Button>
        </div>
        <p className="tavrin-data-privacy__hint">{t("settings.backupKeyHint")}</p>
      </div>

      <div className="tavrin-data-privacy__block">
        <label htmlFor={RESTORE_INPUT_ID} className="tavrin-data-privacy__label">
          {t("settings.restoreKey")}
        </label>
        <div className="tavrin-data-privacy__row">
          <input
            id={RESTORE_INPUT_ID}
            className="tavrin-input"
            type="text"
            autoComplete="off"
            spellCheck={false}
            placeholder={t("settings.restoreKeyPlaceholder")}
            value={restoreText}
            disabled={busy}
            onChange={(event) => setRestoreText(event.target.value)}
          />
          <Button variant="outline" size="sm" disabled={busy || restoreText.trim() === ""} onClick={() => void restore()}>
            <Upload size={14} aria-hidden />
            {t("settings.restore")}
          </Button>
        </div>
      </div>

      <hr className="tavrin-settings__separator" />
      <div className="tavrin-data-privacy__block">
        <div>
          <Button variant="outline" size="sm" disabled={busy} onClick={() => void checkRestorability()}>
            {busy ? <Spinner size={14} /> : <ShieldCheck size={14} aria-hidden />}
            {t("restorability.run")}
          </Button>
        </div>
        <p className="tavrin-data-privacy__hint">{t("restorability.hint")}</p>
      </div>
      <hr className="tavrin-settings__separator" />

      <div className="tavrin-data-privacy__block">
        <div>
          <Button variant="destructive" size="sm" disabled={busy} onClick={() => setConfirmOpen(true)}>
            <Trash2 size={14} aria-hidden />
            {t("settings.deleteAllData")}
          </Button>
        </div>
        <p className="tavrin-data-privacy__hint">{t("settings.deleteAllDataHint")}</p>
      </div>

      <DeleteAllDataDialog
        open={confirmOpen}
        onOpenChange={setConfirmOpen}
        onConfirm={() => void deleteAllData()}
        busy={busy}
      />
      {report && <RestorabilityReportDialog report={report} open={reportOpen} onOpenChange={setReportOpen} />}
    </SettingsSection>
  );
}
