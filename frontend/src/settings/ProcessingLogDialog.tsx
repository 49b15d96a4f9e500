import * as Dialog from "@radix-ui/react-dialog";
import { Download, History } from "lucide-react";
import { useTranslation } from "react-i18next";
import { PROCESSING_LOG_OPERATIONS, type ChainVerification } from "../api";
import type { TranslationKey } from "../i18n/i18n";
import { useProjectStore } from "../stores/projectStore";
import "../theme/ThemeToggle.css";
import { Button } from "../ui/Button";
import { DialogCloseControl } from "../ui/DialogCloseControl";
import { Select } from "../ui/Select";
import { Spinner } from "../ui/Spinner";
import "../ui/dialog.css";
import { Tip } from "../workspace/review/Tip";
import { operationLabel, ProcessingLogEntryRow } from "./ProcessingLogEntryRow";
import { ALL, chainTone } from "./processingLogView";
import { SettingsSection } from "./SettingsSection";
import { useProcessingLog } from "./useProcessingLog";
import "./dataSafety.css";
import { DialogContent } from "../ui/DialogContent";

/** The chain's verdict beside the title; its hint explains it on hover. */
function ChainBadge({ chain }: { chain: ChainVerification }) {
  const { t } = useTranslation();
  const key = `processingLog.chain.${chain.status}` as TranslationKey;
  const hintKey = `processingLog.chain.${chain.status}Hint` as TranslationKey;
  return (
    <Tip content={t(hintKey, { seq: chain.first_broken_seq ?? 0, defaultValue: chain.status })}>
      <span
        className="tavrin-log-chain"
        data-tone={chainTone(chain.status)}
        data-testid="processing-log-chain"
        data-status={chain.status}
        tabIndex={0}
      >
        {t(key, { defaultValue: chain.status })}
      </span>
    </Tip>
  );
}

/** A labelled calendar day; empty sets no bound. */
function DateFilter({ label, value, onChange }: { label: string; value: string; onChange: (day: string) => void }) {
  return (
    <label className="tavrin-log__date">
      {label}
      <input type="date" className="tavrin-input" value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}

/** The processing-log section: one button that opens the log's viewer. */
export function ProcessingLogDialog() {
  const { t } = useTranslation();
  const projects = useProjectStore((state) => state.projects);
  const log = useProcessingLog();
  const { filterState, setFilter } = log;

  const projectOptions = [
    { value: ALL, label: t("processingLog.allProjects") },
    ...projects.map((project) => ({ value: project.id, label: project.name })),
  ];
  const operationOptions = [
    { value: ALL, label: t("processingLog.allOperations") },
    ...PROCESSING_LOG_OPERATIONS.map((operation) => ({ value: operation, label: operationLabel(t, operation) })),
  ];
  const remaining = log.total - log.entries.length;

  return (
    <SettingsSection icon={History} title={t("processingLog.title")} hint={t("processingLog.hint")}>
      <div>
        <Button variant="outline" size="sm" onClick={() => log.setOpen(true)}>
          <History size={14} aria-hidden />
          {t("processingLog.open")}
        </Button>
      </div>
      <Dialog.Root open={log.open} onOpenChange={log.setOpen}>
        <Dialog.Portal>
          <Dialog.Overlay className="tavrin-dialog__overlay" />
          <DialogContent className="tavrin-dialog__content tavrin-log">
            <div className="tavrin-log__heading">
              <Dialog.Title className="tavrin-dialog__title">{t("processingLog.title")}</Dialog.Title>
              {log.chain && <ChainBadge chain={log.chain} />}
            </div>
            <Dialog.Description className="tavrin-dialog__description">{t("processingLog.dialogHint")}</Dialog.Description>
            <div className="tavrin-log__filters">
              <Select
                value={filterState.project}
                options={projectOptions}
                onValueChange={(project) => setFilter({ project })}
                label={t("processingLog.allProjects")}
                width="12rem"
              />
              <Select
                value={filterState.operation}
                options={operationOptions}
                onValueChange={(operation) => setFilter({ operation })}
                label={t("processingLog.allOperations")}
                width="14rem"
              />
              <DateFilter label={t("processingLog.filterFrom")} value={filterState.from} onChange={(from) => setFilter({ from })} />
              <DateFilter label={t("processingLog.filterTo")} value={filterState.to} onChange={(to) => setFilter({ to })} />
            </div>
            <div className="tavrin-log__list" data-testid="processing-log-list">
              {log.entries.length === 0 && !log.loading ? (
                <p className="tavrin-log__empty">{t("processingLog.empty")}</p>
              ) : (
                <ul className="tavrin-log__rows">
                  {log.entries.map((entry) => (
                    <ProcessingLogEntryRow key={entry.seq} entry={entry} t={t} />
                  ))}
                </ul>
              )}
              {remaining > 0 && (
                <Button variant="ghost" size="sm" className="tavrin-log__more" disabled={log.loading} onClick={log.loadMore}>
                  {log.loading && <Spinner size={14} />}
                  {t("processingLog.loadMore", { remaining })}
                </Button>
              )}
            </div>
            <div className="tavrin-log__footer">
              <span className="tavrin-settings__text">{t("processingLog.totalEntries", { count: log.total })}</span>
              <div className="tavrin-dialog__footer">
                <Button variant="outline" size="sm" disabled={log.exporting} onClick={() => void log.exportAs("csv")}>
                  <Download size={14} aria-hidden />
                  {t("processingLog.exportCsv")}
                </Button>
                <Button variant="outline" size="sm" disabled={log.exporting} onClick={() => void log.exportAs("pdf")}>
                  <Download size={14} aria-hidden />
                  {t("processingLog.exportPdf")}
                </Button>
              </div>
            </div>
            <DialogCloseControl />
          </DialogContent>
        </Dialog.Portal>
      </Dialog.Root>
    </SettingsSection>
  );
}
