import { AlertTriangle, CircleCheck, CircleX, Clock, Cpu, Download } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { detailText, isAbortError, isErrorObject } from "../api/ApiError";
import { backendApi } from "../api/backendApi";
import { LatestOperation } from "../api/LatestOperation";
import type { ModelInfo } from "../api/models";
import { readSseFrames } from "../api/sseFrames";
import type { TranslationKey } from "../i18n/i18n";
import { Button } from "../ui/Button";
import { Spinner } from "../ui/Spinner";
import {
  allModelsDownloaded,
  formatModelSize,
  isModelDone,
  mainModelName,
  modelDisplayName,
  modelDownloadEvent,
  overallProgress,
  readDownloadEvent,
  type ModelProgress,
} from "./modelDownload";
import "./ModelDownloadProgress.css";

type Phase = "checking" | "needsDownload" | "downloading" | "complete" | "error";

/** A catalogue text, or a text from the backend or the network shown as it stands. */
type ErrorText = { key: TranslationKey } | { text: string };

const DEFAULT_FAILURE = "Download failed";
const READY_DELAY_MS = 500;
const COMPLETE_DELAY_MS = 1000;

/** Whole percent for display, kept within 0 to 100. */
function displayPercent(value: number): number {
  return Math.min(100, Math.max(0, Math.round(value)));
}

async function refusalText(response: Response): Promise<string> {
  try {
    const body: unknown = await response.json();
    const detail = typeof body === "object" && body !== null ? (body as { detail?: unknown }).detail : undefined;
    return detailText(detail, DEFAULT_FAILURE);
  } catch {
    return DEFAULT_FAILURE;
  }
}

/**
 * The screen shown before the main interface while a detection model is
 * missing: checks the models, downloads them with progress, and lets the user
 * cancel, retry or skip. Calls `onComplete` when the application may start.
 */
export default function ModelDownloadProgress({ onComplete }: { onComplete: () => void }) {
  const { t, i18n } = useTranslation();
  const [phase, setPhase] = useState<Phase>("checking");
  const [models, setModels] = useState<Record<string, ModelInfo>>({});
  const [totalMb, setTotalMb] = useState(0);
  const [progress, setProgress] = useState<ReadonlyMap<string, ModelProgress>>(new Map());
  const [error, setError] = useState<ErrorText | null>(null);
  // Every start, cancel and departure begins or ends it, so a download that
  // is no longer the current one can tell.
  const [download] = useState(() => new LatestOperation());
  const completeRef = useRef(onComplete);
  useEffect(() => {
    completeRef.current = onComplete;
  });

  useEffect(() => {
    let shown = true;
    backendApi.models.status().then(
      (status) => {
        if (!shown) return;
        setModels(status.models ?? {});
        setTotalMb(status.total_download_mb ?? 0);
        if (allModelsDownloaded(status) !== false) {
          setPhase("complete");
          setTimeout(() => completeRef.current(), READY_DELAY_MS);
        } else {
          setPhase("needsDownload");
        }
      },
      () => {
        if (!shown) return;
        setError({ key: "onboarding.backendNotReady" });
        setPhase("error");
      },
    );
    return () => {
      shown = false;
      download.cancel();
    };
  }, [download]);

  async function startDownload() {
    const { generation: mine, signal } = download.begin();
    const isCurrent = () => download.isCurrent(mine);
    setPhase("downloading");
    setError(null);
    let entries: ReadonlyMap<string, ModelProgress> = new Map();
    setProgress(entries);

    const fail = (text: ErrorText) => {
      setError(text);
      setPhase("error");
    };

    try {
      const response = await backendApi.models.openDownloadStream(signal);
      if (!isCurrent()) return;
      if (!response.ok) {
        const text = await refusalText(response);
        if (isCurrent()) fail({ text });
        return;
      }
      if (!response.body) {
        fail({ text: "No response body" });
        return;
      }
      for await (const frame of readSseFrames(response.body)) {
        if (!isCurrent()) return;
        const event = modelDownloadEvent(frame);
        const step = event && readDownloadEvent(event, entries);
        if (!step) continue;
        if (step.kind === "progress") {
          entries = new Map(entries).set(step.entry.model_name, step.entry);
          setProgress(entries);
        } else if (step.failed > 0) {
          fail({ key: "onboarding.downloadError" });
        } else {
          setPhase("complete");
          setTimeout(() => {
            if (isCurrent()) completeRef.current();
          }, COMPLETE_DELAY_MS);
        }
      }
    } catch (failure) {
      if (!isCurrent() || isAbortError(failure)) return;
      fail({ text: (isErrorObject(failure) && failure.message) || DEFAULT_FAILURE });
    }
  }

  function cancelDownload() {
    download.cancel();
    setPhase("needsDownload");
    setProgress(new Map());
  }

  const mainModel = mainModelName(models);
  const overall = overallProgress(models, progress);
  const modelCount = Object.keys(models).length;
  const showsCards = phase === "needsDownload" || phase === "downloading" || phase === "error";

  return (
    <div className="tavrin-screen" data-testid="model-download" data-phase={phase}>
      <div className="tavrin-models">
        <div className="tavrin-models__head">
          {phase === "complete" ? (
            <CircleCheck className="tavrin-models__done-icon" size={40} aria-hidden="true" />
          ) : (
            <Download className="tavrin-models__icon" size={40} aria-hidden="true" />
          )}
          <h1 className="tavrin-screen__heading">
            {t(phase === "complete" ? "onboarding.allComplete" : "onboarding.downloadingModels")}
          </h1>
          <p className="tavrin-screen__text">
            {t(phase === "complete" ? "onboarding.allCompleteHint" : "onboarding.downloadingModelsHint")}
          </p>
        </div>

        {error && (
          <div className="tavrin-alert" role="alert" data-testid="model-download-error">
            <AlertTriangle className="tavrin-destructive-icon" size={16} aria-hidden="true" />
            <span>{"key" in error ? t(error.key) : error.text}</span>
          </div>
        )}

        {phase === "downloading" && (
          <div className="tavrin-models__overall" data-testid="model-download-overall">
            <div className="tavrin-models__overall-line">
              <span>{t("onboarding.totalProgress", { done: overall.doneCount, total: modelCount, count: modelCount })}</span>
              <span>{overall.percentage}%</span>
            </div>
            <div
              className="tavrin-progress"
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={overall.percentage}
            >
              <div className="tavrin-progress__bar" style={{ width: `${overall.percentage}%` }} />
            </div>
          </div>
        )}

        {showsCards && (
          <ul className="tavrin-models__list">
            {Object.entries(models).map(([name, model]) => (
              <ModelCard
                key={name}
                name={name}
                model={model}
                entry={progress.get(name)}
                label={t(modelDisplayName(model, name === mainModel))}
              />
            ))}
          </ul>
        )}

        {phase === "needsDownload" && (
          <p className="tavrin-screen__text">{t("onboarding.downloadSize", { size: `~${formatModelSize(totalMb, i18n.language)}` })}</p>
        )}

        {phase === "checking" && <Spinner size={32} label={t("common.loading")} />}

        {phase !== "complete" && phase !== "checking" && (
          <div className="tavrin-row">
            {phase === "needsDownload" && (
              <Button onClick={() => void startDownload()}>
                <Download size={16} aria-hidden="true" />
                {t("onboarding.downloadButton")}
              </Button>
            )}
            {phase === "downloading" && (
              <Button variant="outline" onClick={cancelDownload}>
                {t("onboarding.cancelDownload")}
              </Button>
            )}
            {phase === "error" && <Button onClick={() => void startDownload()}>{t("onboarding.retryDownload")}</Button>}
            <Button variant="ghost" onClick={() => completeRef.current()}>
              {t("onboarding.skipForNow")}
            </Button>
          </div>
        )}
      </div>
    </div>
  );
}

function ModelCard({
  name,
  model,
  entry,
  label,
}: {
  name: string;
  model: ModelInfo;
  entry: ModelProgress | undefined;
  label: string;
}) {
  const { t, i18n } = useTranslation();
  const percent = displayPercent(entry?.percentage ?? 0);
  let state: "done" | "error" | "downloading" | "pending";
  if (isModelDone(model, entry)) state = "done";
  else if (entry?.status === "error") state = "error";
  else if (entry?.status === "downloading") state = "downloading";
  else state = "pending";

  return (
    <li className="tavrin-model" data-testid="model-card" data-model={name} data-state={state}>
      <Cpu className="tavrin-model__icon" size={20} aria-hidden="true" />
      <div className="tavrin-model__body">
        <div className="tavrin-model__name">{label}</div>
        <div className="tavrin-model__status">
          {state === "done" && (
            <>
              <CircleCheck className="tavrin-models__done-icon" size={14} aria-hidden="true" />
              {t("onboarding.modelComplete")}
            </>
          )}
          {state === "error" && (
            <>
              <CircleX className="tavrin-destructive-icon" size={14} aria-hidden="true" />
              {t("onboarding.modelError")}
            </>
          )}
          {state === "downloading" && (
            <>
              <Spinner size={14} />
              {percent > 0 ? `${t("onboarding.modelDownloading")} ${percent}%` : t("onboarding.modelDownloading")}
            </>
          )}
          {state === "pending" && (
            <>
              <Clock size={14} aria-hidden="true" />
              {formatModelSize(model.size_mb, i18n.language)}
            </>
          )}
        </div>
        {state === "downloading" && (
          <div className="tavrin-progress" data-size="thin">
            {percent > 0 ? (
              <div className="tavrin-progress__bar" style={{ width: `${percent}%` }} />
            ) : (
              <div className="shimmer-bar" />
            )}
          </div>
        )}
      </div>
    </li>
  );
}
