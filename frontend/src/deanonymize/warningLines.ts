import type { TFunction } from "i18next";
import type { DocumentWarning } from "../api";
import type { TranslationKey } from "../i18n/i18n";
import { warningTextOptions } from "../i18n/warningTextOptions";

/** The warning codes of a file restore that have a text of their own; two codes share one. */
export const DEANONYMIZE_WARNING_KEYS: Readonly<Record<string, TranslationKey>> = {
  PDF_DOWNGRADED_TO_TXT: "deanonymize.pdfDowngraded",
  PDF_LAYOUT_ADJUSTED: "deanonymize.pdfLayoutAdjusted",
  OCR_FORMAT_PRESERVATION_UNAVAILABLE: "deanonymize.ocrFormatUnavailable",
  SCANNED_CONTENT_NOT_RESTORED: "deanonymize.scannedContentNotRestored",
  OCR_APPLIED: "warnings.OCR_APPLIED",
  OCR_APPLIED_PARTIAL: "warnings.OCR_APPLIED_PARTIAL",
  OCR_APPLIED_MINOR: "warnings.OCR_APPLIED_MINOR",
  EMAIL_RESTORE_NO_MARKER: "deanonymize.emailAttachmentsNotRestored",
  EMAIL_RESTORE_ORIGINAL_UNAVAILABLE: "deanonymize.emailAttachmentsNotRestored",
  EMAIL_RESTORE_ATTACHMENT_MISMATCH: "deanonymize.emailAttachmentMismatch",
  EMAIL_ATTACHMENT_UNSUPPORTED: "warnings.EMAIL_ATTACHMENT_UNSUPPORTED",
  EMAIL_ATTACHMENT_UNREADABLE: "warnings.EMAIL_ATTACHMENT_UNREADABLE",
  EMAIL_ATTACHMENT_TOO_LARGE: "warnings.EMAIL_ATTACHMENT_TOO_LARGE",
  EMAIL_ATTACHMENT_LIMIT: "warnings.EMAIL_ATTACHMENT_LIMIT",
  EMAIL_PARTS_LIMIT: "warnings.EMAIL_PARTS_LIMIT",
  EMAIL_DEPTH_LIMIT: "warnings.EMAIL_DEPTH_LIMIT",
  EMAIL_PART_MALFORMED: "warnings.EMAIL_PART_MALFORMED",
  EMAIL_BODY_UNAVAILABLE: "warnings.EMAIL_BODY_UNAVAILABLE",
};

/**
 * The line shown for one warning: the translated text of a known code with
 * the warning's values filled in as the viewer fills them, else the
 * backend's own message.
 */
export function warningLine(warning: DocumentWarning, t: TFunction): string {
  if (!Object.hasOwn(DEANONYMIZE_WARNING_KEYS, warning.code)) return warning.message;
  return t(DEANONYMIZE_WARNING_KEYS[warning.code]!, warningTextOptions(warning.params, warning.message));
}
