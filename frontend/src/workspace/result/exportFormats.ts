import type { ExportFormat } from "../../api";
import type { TranslationKey } from "../../i18n/i18n";

const DOCX_MIME = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
export const OUTLOOK_MSG_MIME = "application/vnd.ms-outlook";

export interface ExportButton {
  format: ExportFormat;
  /** Disabled even while no export runs. */
  unavailable: boolean;
  /** Translation key of the hover text, if any. */
  titleKey: TranslationKey | null;
}

/** Formats of which a document offers at most one: the first whose list holds its type. */
const OWN_FORMAT_GROUP: ReadonlyArray<readonly [ExportFormat, readonly string[]]> = [
  ["csv", ["text/csv"]],
  ["rtf", ["application/rtf", "text/rtf"]],
  ["odt", ["application/vnd.oasis.opendocument.text"]],
  ["xlsx", ["application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"]],
];

/** The export buttons a document's source type allows, in their order; .txt always first. */
export function exportButtons(mimeType: string | null, ocrExtracted: boolean): ExportButton[] {
  const type = mimeType ?? "";
  const buttons: ExportButton[] = [{ format: "txt", unavailable: false, titleKey: null }];
  if (type === DOCX_MIME) {
    buttons.push({
      format: "docx",
      unavailable: ocrExtracted,
      titleKey: ocrExtracted ? "anonymize.ocrExportUnavailable" : null,
    });
  }
  if (type === "application/pdf") buttons.push({ format: "pdf", unavailable: false, titleKey: null });
  if (type === "message/rfc822" || type === OUTLOOK_MSG_MIME) {
    buttons.push({
      format: "eml",
      unavailable: false,
      titleKey: type === OUTLOOK_MSG_MIME ? "anonymize.msgExportsAsEmlHint" : null,
    });
  }
  const own = OWN_FORMAT_GROUP.find(([, types]) => types.includes(type));
  if (own) buttons.push({ format: own[0], unavailable: false, titleKey: null });
  return buttons;
}
