import type { TFunction } from "i18next";
import type { ProcessingLogEntry } from "../api";
import type { TranslationKey } from "../i18n/i18n";
import { Tip } from "../workspace/review/Tip";
import { entrySummary, formatRelativeTime, operationTone } from "./processingLogView";

export interface ProcessingLogEntryRowProps {
  entry: ProcessingLogEntry;
  t: TFunction;
}

/** An operation's translated label, or its own name when this build has none for it. */
export function operationLabel(t: TFunction, operation: string): string {
  return t(`processingLog.op.${operation}` as TranslationKey, { defaultValue: operation });
}

/** One logged operation: what, when, and on which project, document and counts. */
export function ProcessingLogEntryRow({ entry, t }: ProcessingLogEntryRowProps) {
  const label = operationLabel(t, entry.operation);
  return (
    <li className="tavrin-log-row" data-testid="processing-log-row" data-seq={entry.seq}>
      <span className="tavrin-log-row__dot" data-tone={operationTone(entry.operation)} aria-hidden />
      <div className="tavrin-log-row__body">
        <div className="tavrin-log-row__head">
          <span className="tavrin-log-row__operation">{label}</span>
          <Tip content={new Date(entry.created_at).toLocaleString()}>
            <time className="tavrin-log-row__time" dateTime={entry.created_at} tabIndex={0}>
              {formatRelativeTime(entry.created_at)}
            </time>
          </Tip>
        </div>
        <p className="tavrin-log-row__summary">{entrySummary(entry)}</p>
      </div>
    </li>
  );
}
