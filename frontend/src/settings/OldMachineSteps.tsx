import { Check, Download, FolderOpen } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { DATA_PATH_HINT, openDataDirectory } from "../bridge/hostBridge";
import { backUpEncryptionKey } from "../safety/keyBackup";
import { Button } from "../ui/Button";
import { Spinner } from "../ui/Spinner";
import { StepFrame, type MoveMachineStepsProps } from "./MoveMachineSteps";

/** Leaving this machine: save the key file (required to go on), then what to do on the new one. */
export function OldMachineSteps(props: MoveMachineStepsProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [saved, setSaved] = useState(false);

  const backUp = async () => {
    setBusy(true);
    await backUpEncryptionKey(() => setSaved(true));
    setBusy(false);
  };

  const openFolder = async () => {
    if (!(await openDataDirectory())) toast.info(t("moveMachine.dataPathHint", { path: DATA_PATH_HINT }));
  };

  const icon = busy ? <Spinner size={14} /> : saved ? <Check size={14} aria-hidden /> : <Download size={14} aria-hidden />;
  return (
    <StepFrame
      {...props}
      title={t("moveMachine.oldTitle")}
      intro={t(props.step === 0 ? "moveMachine.backupStepIntro" : "moveMachine.oldDoneIntro")}
      busy={busy}
      canGoOn={saved}
    >
      {props.step === 0 ? (
        <>
          <p className="tavrin-move-machine__muted">{t("moveMachine.backupStepHint")}</p>
          <Button className="tavrin-move-machine__full" disabled={busy} onClick={() => void backUp()}>
            {icon}
            {t(saved ? "moveMachine.backupDone" : "settings.backupKey")}
          </Button>
        </>
      ) : (
        <>
          <ol className="tavrin-move-machine__list">
            <li>{t("moveMachine.oldDoneInstall")}</li>
            <li>{t("moveMachine.oldDoneData", { path: DATA_PATH_HINT })}</li>
            <li>{t("moveMachine.oldDoneContinue")}</li>
          </ol>
          <div>
            <Button variant="outline" size="sm" onClick={() => void openFolder()}>
              <FolderOpen size={14} aria-hidden />
              {t("moveMachine.openDataFolder")}
            </Button>
          </div>
        </>
      )}
    </StepFrame>
  );
}
