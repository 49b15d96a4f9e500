import type { TFunction } from "i18next";
import { ApiError, type ExportFormat, type ExportResult, type InteractiveRemoved } from "../../api";
import type { TranslationKey } from "../../i18n/i18n";
import { OUTLOOK_MSG_MIME } from "./exportFormats";

export interface Notice {
  kind: "success" | "info" | "warning" | "error";
  text: string;
  /** Milliseconds; absent: the toast's standard duration. */
  duration?: number;
}

const LONG_NOTICE_MS = 8000;
const XLSX_NOTICE_MS = 6000;

type InteractiveKind = Exclude<keyof InteractiveRemoved, "invalid">;

const PERSONAL_DATA_ITEMS: ReadonlyArray<readonly [InteractiveKind, TranslationKey]> = [
  ["links", "anonymize.pdfInteractiveLinks"],
  ["form_fields", "anonymize.pdfInteractiveFormFields"],
  ["annotations", "anonymize.pdfInteractiveAnnotations"],
];

const SAFETY_ITEMS: ReadonlyArray<readonly [InteractiveKind, TranslationKey]> = [
  ["active_content", "anonymize.pdfInteractiveActiveContent"],
  ["attachments", "anonymize.pdfInteractiveAttachments"],
];

function itemList(removed: InteractiveRemoved, items: typeof PERSONAL_DATA_ITEMS, t: TFunction): string {
  return items
    .filter(([kind]) => removed[kind] > 0)
    .map(([kind, key]) => t(key, { count: removed[kind] }))
    .join(", ");
}

/** What a saved export tells the user, in the order it is told. */
export function exportNotices(
  format: ExportFormat,
  result: ExportResult,
  mimeType: string | null,
  t: TFunction,
): Notice[] {
  const notices: Notice[] = [{ kind: "success", text: t("anonymize.downloaded", { format }) }];
  if (result.redactedScan) notices.push({ kind: "info", text: t("anonymize.pdfRedactedScan") });
  else if (result.layoutAdjusted) notices.push({ kind: "info", text: t("anonymize.pdfLayoutAdjusted") });

  const removed = result.interactiveRemoved;
  if (removed.invalid) {
    notices.push({ kind: "info", text: t("anonymize.pdfInteractiveRemovedUnknown"), duration: LONG_NOTICE_MS });
  } else {
    const personal = itemList(removed, PERSONAL_DATA_ITEMS, t);
    if (personal) {
      notices.push({
        kind: "info",
        text: t("anonymize.pdfInteractivePiiRemoved", { items: personal }),
        duration: LONG_NOTICE_MS,
      });
    }
    const safety = itemList(removed, SAFETY_ITEMS, t);
    if (safety) {
      notices.push({
        kind: "info",
        text: t("anonymize.pdfInteractiveSafetyRemoved", { items: safety }),
        duration: LONG_NOTICE_MS,
      });
    }
  }

  if (format === "eml") {
    if (result.attachmentsReplaced > 0) {
      notices.push({
        kind: "warning",
        text: t("anonymize.emlAttachmentsReplaced", { count: result.attachmentsReplaced }),
        duration: LONG_NOTICE_MS,
      });
    }
    if (mimeType === OUTLOOK_MSG_MIME) notices.push({ kind: "info", text: t("anonymize.msgExportedAsEml") });
  }
  if (format === "xlsx") notices.push({ kind: "info", text: t("anonymize.xlsxRebuilt"), duration: XLSX_NOTICE_MS });
  return notices;
}

/** How a failed export request (or its write) is reported. */
export function exportFailureNotice(failure: unknown, format: ExportFormat, t: TFunction): Notice {
  const code = failure instanceof ApiError ? failure.code : null;
  switch (code) {
    case "ANONYMIZATION_STALE":
      return { kind: "info", text: t("anonymize.staleReanonymize") };
    case "OCR_EXPORT_UNSUPPORTED":
      return { kind: "info", text: t("anonymize.ocrExportUnavailable"), duration: LONG_NOTICE_MS };
    case "OCR_EXPORT_STALE":
      return { kind: "info", text: t("anonymize.ocrExportStale"), duration: LONG_NOTICE_MS };
    case "REDACTION_VERIFICATION_FAILED":
      return { kind: "error", text: t("anonymize.exportBlockedSafety"), duration: LONG_NOTICE_MS };
    case "CREDENTIAL_STORE_UNAVAILABLE":
      return { kind: "error", text: t("apiErrors.CREDENTIAL_STORE_UNAVAILABLE") };
    default:
      return { kind: "error", text: t("anonymize.exportFailed", { format }) };
  }
}
