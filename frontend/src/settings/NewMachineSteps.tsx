import { Check, Upload } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { toast } from "sonner";
import { DATA_PATH_HINT } from "../bridge/hostBridge";
import { restoreEncryptionKey, restoreFailureText } from "../safety/keyRestore";
import { Button } from "../ui/Button";
import { Spinner } from "../ui/Spinner";
import { StepFrame, type MoveMachineStepsProps } from "./MoveMachineSteps";

export interface NewMachineStepsProps extends MoveMachineStepsProps {
  /** Called once the backend took the key; also when the guide was closed meanwhile. */
  onRestored: () => void;
}


/** Setting up this machine: restore the key (required to go on), then a closing note. Failures show inline. */
export function NewMachineSteps({ onRestored, ...props }: NewMachineStepsProps) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const [keyText, setKeyText] = useState("");
  const [restored, setRestored] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const restore = async () => {
    const trimmed = keyText.trim();
    if (!trimmed) return;
    setBusy(true);
    setError(null);
    try {
      await restoreEncryptionKey(trimmed);
      setRestored(true);
      toast.success(t("settings.keyRestored"));
      onRestored();
    } catch (failure) {
      setError(t(restoreFailureText(failure, "guide")));
    } finally {
      setBusy(false);
    }
  };

  const icon = busy ? <Spinner size={14} /> : restored ? <Check size={14} aria-hidden /> : <Upload size={14} aria-hidden />;
  return (
    <StepFrame
      {...props}
      title={t("moveMachine.newTitle")}
      intro={t(props.step === 0 ? "moveMachine.restoreStepIntro" : "moveMachine.newDoneIntro")}
      busy={busy}
      canGoOn={restored}
    >
      {props.step === 0 ? (
        <>
          <div className="tavrin-data-privacy__row">
            <input
              className="tavrin-input"
              type="text"
              autoComplete="off"
              spellCheck={false}
              aria-label={t("settings.restoreKey")}
              placeholder={t("settings.restoreKeyPlaceholder")}
              value={keyText}
              disabled={busy || restored}
              onChange={(event) => {
                setKeyText(event.target.value);
                setError(null);
              }}
            />
            <Button
              variant="outline"
              size="sm"
              disabled={busy || restored || keyText.trim() === ""}
              onClick={() => void restore()}
            >
              {icon}
              {t(restored ? "moveMachine.restored" : "settings.restore")}
            </Button>
          </div>
          {error && (
            <p className="tavrin-move-machine__error" role="alert">
              {error}
            </p>
          )}
          <p className="tavrin-move-machine__muted">{t("moveMachine.restoreStepHint")}</p>
          <p className="tavrin-move-machine__muted">{t("moveMachine.timeMachineNote")}</p>
        </>
      ) : (
        <p className="tavrin-move-machine__muted">{t("moveMachine.newDoneData", { path: DATA_PATH_HINT })}</p>
      )}
    </StepFrame>
  );
}
