import { X } from "lucide-react";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";
import type { BatchItem } from "../../api";
import { i18n, type TranslationKey } from "../../i18n/i18n";
import { isActiveBatchPhase, useBatchStore, type BatchHaltReason, type BatchPhase } from "../../stores/batchStore";
import { useDetectionRunner } from "../../stores/detectionRun";
import { useDocumentStore } from "../../stores/documentStore";
import { useProjectStore } from "../../stores/projectStore";
import { Button } from "../../ui/Button";
import { Spinner } from "../../ui/Spinner";
import "./batch.css";

const STATUS_KEYS: Record<Exclude<BatchPhase, "idle">, TranslationKey> = {
  preflight: "batch.preparing",
  uploading: "batch.uploading",
  detecting: "batch.detecting",
  completed: "batch.completed",
  cancelled: "batch.cancelledSummary",
  halted: "batch.haltedSummary",
};

const HALT_KEYS: Record<BatchHaltReason, TranslationKey> = {
  preflight: "batch.haltPreflight",
  network: "batch.haltNetwork",
  key_recovery: "batch.haltKeyRecovery",
  credential_store: "apiErrors.CREDENTIAL_STORE_UNAVAILABLE",
  unknown: "batch.haltUnknown",
};

/** Why an item was skipped: the catalogue's text for its code, else the code as it stands. */
export function batchItemErrorText(item: BatchItem): string {
  const code = item.error_code ?? "UNKNOWN";
  const key = `batch.errors.${code}`;
  return i18n.exists(key) ? i18n.t(key as TranslationKey) : code;
}

/** Offers to continue a batch an earlier page life left running. */
function ResumeBar() {
  const { t } = useTranslation();
  const resumable = useBatchStore((state) => state.resumable);
  const runner = useDetectionRunner();
  if (!resumable) return null;
  const waiting = resumable.items.filter((item) => item.status === "uploaded").length;

  const discard = () => {
    useBatchStore.setState({ phase: "cancelled", batchId: resumable.id, items: resumable.items, resumable: null });
    void useBatchStore.getState().dismiss();
  };

  return (
    <div className="tavrin-batch tavrin-batch__line" data-testid="batch-resume">
      <span className="tavrin-batch__status">{t("batch.resumePrompt", { count: waiting })}</span>
      <div className="tavrin-batch__actions">
        <Button size="sm" onClick={() => void useBatchStore.getState().resume(resumable, runner)}>
          {t("batch.resume")}
        </Button>
        <Button size="sm" variant="ghost" onClick={discard}>
          {t("batch.discard")}
        </Button>
      </div>
    </div>
  );
}

/** The progress of a running batch, or the summary of the last one. */
function ProgressBar({ phase }: { phase: Exclude<BatchPhase, "idle"> }) {
  const { t } = useTranslation();
  const items = useBatchStore((state) => state.items);
  const currentIndex = useBatchStore((state) => state.currentIndex);
  const cancelRequested = useBatchStore((state) => state.cancelRequested);
  const haltReason = useBatchStore((state) => state.haltReason);
  const active = isActiveBatchPhase(phase);

  const total = items.length;
  const done = phase === "uploading" ? (currentIndex ?? 0) : items.filter((item) => item.status === "detected").length;
  const current = active && currentIndex !== null ? items[currentIndex] : undefined;
  const failed = active ? [] : items.filter((item) => item.status === "failed");
  const firstDetected = active ? undefined : items.find((item) => item.status === "detected" && item.document_id);

  return (
    <div className="tavrin-batch" data-testid="batch-panel" data-phase={phase}>
      <div className="tavrin-batch__line">
        {active && <Spinner size={16} />}
        <span className="tavrin-batch__status" data-testid="batch-status">
          {t(STATUS_KEYS[phase], { done, total, count: total })}
        </span>
        {current && (
          <span className="tavrin-batch__current" data-testid="batch-current">
            {current.filename}
          </span>
        )}
        <div className="tavrin-batch__actions">
          {active && !cancelRequested && (
            <Button size="sm" variant="outline" data-testid="batch-cancel" onClick={() => useBatchStore.getState().cancel()}>
              {t("batch.cancel")}
            </Button>
          )}
          {active && cancelRequested && <span className="tavrin-batch__hint">{t("batch.cancelling")}</span>}
          {!active && (
            <Button
              size="sm"
              variant="ghost"
              aria-label={t("batch.dismiss")}
              title={t("batch.dismiss")}
              data-testid="batch-dismiss"
              onClick={() => void useBatchStore.getState().dismiss()}
            >
              <X size={16} aria-hidden />
            </Button>
          )}
        </div>
      </div>
      {active && !cancelRequested && <p className="tavrin-batch__hint">{t("batch.cancelHint")}</p>}
      {phase === "halted" && (
        <p className="tavrin-batch__halt" role="alert" data-testid="batch-halt-reason">
          {t(HALT_KEYS[haltReason ?? "unknown"])}
        </p>
      )}
      {failed.length > 0 && (
        <details className="tavrin-batch__skipped" data-testid="batch-skipped">
          <summary>{t("batch.skipped", { count: failed.length })}</summary>
          <ul>
            {failed.map((item) => (
              <li key={item.id}>
                {item.filename} — {batchItemErrorText(item)}
              </li>
            ))}
          </ul>
        </details>
      )}
      {firstDetected?.document_id && (
        <p className="tavrin-batch__review">
          <span className="tavrin-batch__hint">{t("batch.reviewHint")}</span>
          <button
            type="button"
            className="tavrin-batch__link"
            onClick={() => void useDocumentStore.getState().loadDocument(firstDetected.document_id!)}
          >
            {t("batch.openFirst")}
          </button>
        </p>
      )}
    </div>
  );
}

/** The batch above the main area: the resume offer while idle, else progress or summary. */
export function BatchPanel() {
  const phase = useBatchStore((state) => state.phase);
  const currentProject = useProjectStore((state) => state.currentProject);

  useEffect(() => {
    if (currentProject && phase === "idle") void useBatchStore.getState().checkResumable(currentProject.id);
  }, [currentProject, phase]);

  return phase === "idle" ? <ResumeBar /> : <ProgressBar phase={phase} />;
}
