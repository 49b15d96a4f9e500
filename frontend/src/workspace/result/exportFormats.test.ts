import { exportButtons } from "./exportFormats";

const summary = (mime: string | null, ocr = false) =>
  exportButtons(mime, ocr).map((b) => `${b.format}${b.unavailable ? "(off)" : ""}${b.titleKey ? `[${b.titleKey}]` : ""}`);

describe("exportButtons", () => {
  it.each([
    [null, false, ["txt"]],
    ["text/plain", false, ["txt"]],
    ["application/vnd.openxmlformats-officedocument.wordprocessingml.document", false, ["txt", "docx"]],
    [
      "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
      true,
      ["txt", "docx(off)[anonymize.ocrExportUnavailable]"],
    ],
    ["application/pdf", true, ["txt", "pdf"]],
    ["message/rfc822", false, ["txt", "eml"]],
    ["application/vnd.ms-outlook", false, ["txt", "eml[anonymize.msgExportsAsEmlHint]"]],
    ["text/csv", false, ["txt", "csv"]],
    ["application/rtf", false, ["txt", "rtf"]],
    ["text/rtf", false, ["txt", "rtf"]],
    ["application/vnd.oasis.opendocument.text", false, ["txt", "odt"]],
    ["application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", false, ["txt", "xlsx"]],
  ])("%s (text recognition: %s) → %j", (mime, ocr, expected) => {
    expect(summary(mime, ocr)).toEqual(expected);
  });
});
