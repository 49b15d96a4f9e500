import { AlertCircle, RefreshCw } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { restartApplication } from "../bridge/hostBridge";
import { getBackendFailure, type BackendFailureReason } from "../bridge/startup";
import type { TranslationKey } from "../i18n/i18n";
import { Button } from "../ui/Button";
import { Spinner } from "../ui/Spinner";
import { SupportActions } from "./SupportActions";

/** What the page knows of the backend: the input of the application root. */
export type BackendState = "starting" | "ready" | "failed" | "died";

/** Time in "starting" after which the screen says that the first start can take a while. */
export const STILL_STARTING_AFTER_MS = 45_000;

function failureHint(reason: BackendFailureReason | null): TranslationKey {
  if (reason === "engine_import") return "startup.engineImportHint";
  if (reason === "engine_import_timeout") return "startup.engineImportTimeoutHint";
  return "startup.failedHint";
}

/** The full-window screen while the backend starts, when it cannot start and when it stopped. */
export function StartupScreen({ state }: { state: Exclude<BackendState, "ready"> }) {
  const { t } = useTranslation();
  const [slowStartSeen, setSlowStartSeen] = useState(false);
  const [reason, setReason] = useState<BackendFailureReason | null>(null);

  useEffect(() => {
    if (state !== "starting") return;
    const timer = setTimeout(() => setSlowStartSeen(true), STILL_STARTING_AFTER_MS);
    return () => clearTimeout(timer);
  }, [state]);

  useEffect(() => {
    if (state !== "failed") return;
    let shown = true;
    void getBackendFailure().then((answer) => {
      if (shown) setReason(answer);
    });
    return () => {
      shown = false;
    };
  }, [state]);

  return (
    <div className="tavrin-screen" data-testid="startup-screen" data-state={state}>
      <h1 className="tavrin-screen__title">Tavrin</h1>
      {state === "starting" ? (
        <>
          <Spinner size={32} />
          <p className="tavrin-screen__text">{t("startup.starting")}</p>
          {slowStartSeen && (
            <p className="tavrin-screen__text" data-testid="startup-still-starting">
              {t("startup.stillStarting")}
            </p>
          )}
        </>
      ) : (
        <>
          <AlertCircle className="tavrin-destructive-icon" size={40} aria-hidden="true" />
          <h2 className="tavrin-screen__heading">{t(state === "failed" ? "startup.failedTitle" : "startup.diedTitle")}</h2>
          <p className="tavrin-screen__text" data-testid="startup-hint">
            {t(state === "failed" ? failureHint(reason) : "startup.diedHint")}
          </p>
          <Button onClick={() => void restartApplication()}>
            <RefreshCw size={16} aria-hidden="true" />
            {t(state === "failed" ? "startup.retry" : "startup.restart")}
          </Button>
          <SupportActions />
        </>
      )}
    </div>
  );
}
