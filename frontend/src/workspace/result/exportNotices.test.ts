import { ApiError, type ExportResult } from "../../api";
import { i18n } from "../../i18n/i18n";
import { exportFailureNotice, exportNotices } from "./exportNotices";

const t = i18n.t.bind(i18n);

function result(changes: Partial<ExportResult> = {}): ExportResult {
  return {
    blob: new Blob(["x"]),
    layoutAdjusted: false,
    redactedScan: false,
    attachmentsReplaced: 0,
    interactiveRemoved: { links: 0, form_fields: 0, annotations: 0, active_content: 0, attachments: 0, invalid: false },
    qualityStatus: "verified",
    warningCodes: [],
    ...changes,
  };
}

const removed = (counts: Partial<ExportResult["interactiveRemoved"]>) => ({
  interactiveRemoved: { ...result().interactiveRemoved, ...counts },
});

describe("exportNotices", () => {
  beforeAll(() => i18n.changeLanguage("en"));

  it("a plain .txt export only says it was saved", () => {
    expect(exportNotices("txt", result(), null, t)).toEqual([{ kind: "success", text: "Saved anonymized .txt" }]);
  });

  it("tells everything in its fixed order: saved, scan or layout, removed content, e-mail facts", () => {
    const notices = exportNotices(
      "eml",
      result({ redactedScan: true, layoutAdjusted: true, attachmentsReplaced: 2, ...removed({ links: 2, attachments: 1 }) }),
      "application/vnd.ms-outlook",
      t,
    );
    expect(notices).toEqual([
      { kind: "success", text: "Saved anonymized .eml" },
      { kind: "info", text: t("anonymize.pdfRedactedScan") },
      {
        kind: "info",
        text: "Removed 2 links because they contained detected personal data. Other safe interactive content was kept.",
        duration: 8000,
      },
      { kind: "info", text: "Removed 1 embedded attachment for document safety. Other safe interactive content was kept.", duration: 8000 },
      { kind: "warning", text: t("anonymize.emlAttachmentsReplaced", { count: 2 }), duration: 8000 },
      { kind: "info", text: t("anonymize.msgExportedAsEml") },
    ]);
  });

  it("names every non-zero count of a list, and an unreadable header only as such", () => {
    const lists = exportNotices("pdf", result({ layoutAdjusted: true, ...removed({ links: 1, form_fields: 3, annotations: 2, active_content: 4 }) }), null, t);
    expect(lists.map((n) => n.text)).toEqual([
      "Saved anonymized .pdf",
      t("anonymize.pdfLayoutAdjusted"),
      "Removed 1 link, 3 form fields, 2 comments or annotations because they contained detected personal data. Other safe interactive content was kept.",
      "Removed 4 executable actions for document safety. Other safe interactive content was kept.",
    ]);
    const unreadable = exportNotices("pdf", result(removed({ links: 5, invalid: true })), null, t);
    expect(unreadable.slice(1)).toEqual([{ kind: "info", text: t("anonymize.pdfInteractiveRemovedUnknown"), duration: 8000 }]);
  });

  it("adds the rebuilt-spreadsheet note to .xlsx and the e-mail notes only to .eml", () => {
    expect(exportNotices("xlsx", result(), null, t).at(-1)).toEqual({ kind: "info", text: t("anonymize.xlsxRebuilt"), duration: 6000 });
    expect(exportNotices("txt", result({ attachmentsReplaced: 3 }), "application/vnd.ms-outlook", t)).toHaveLength(1);
  });
});

describe("exportFailureNotice", () => {
  it.each([
    ["ANONYMIZATION_STALE", "info", "This document changed since it was anonymized. Re-run Anonymize to refresh the output.", undefined],
    ["OCR_EXPORT_UNSUPPORTED", "info", t("anonymize.ocrExportUnavailable"), 8000],
    ["OCR_EXPORT_STALE", "info", t("anonymize.ocrExportStale"), 8000],
    ["REDACTION_VERIFICATION_FAILED", "error", t("anonymize.exportBlockedSafety"), 8000],
    ["CREDENTIAL_STORE_UNAVAILABLE", "error", t("apiErrors.CREDENTIAL_STORE_UNAVAILABLE"), undefined],
    ["SOMETHING_ELSE", "error", "Failed to export .pdf", undefined],
  ])("%s → %s toast", (code, kind, text, duration) => {
    const notice = exportFailureNotice(new ApiError(409, "refused", code), "pdf", t);
    expect(notice).toEqual(duration === undefined ? { kind, text } : { kind, text, duration });
  });

  it("reports a failure that is no backend answer as a failed export", () => {
    expect(exportFailureNotice(new TypeError("Failed to fetch"), "txt", t)).toEqual({ kind: "error", text: "Failed to export .txt" });
  });
});
