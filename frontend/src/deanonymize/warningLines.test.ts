import { createInstance, type TFunction } from "i18next";
import { i18n } from "../i18n/i18n";
import en from "../i18n/en.json";
import { DEANONYMIZE_WARNING_KEYS, warningLine } from "./warningLines";

const english: TFunction = i18n.getFixedT("en");

function line(code: string, message = "backend message", params?: Record<string, unknown>, t = english): string {
  return warningLine({ code, message, ...(params ? { params } : {}) }, t);
}

describe("warningLine", () => {
  it.each([
    ["PDF_DOWNGRADED_TO_TXT", "A PDF's layout can't be preserved when restoring originals (they're longer than the placeholders), so the restored text is provided as .txt instead."],
    ["PDF_LAYOUT_ADJUSTED", "Restoring the originals made some text longer, so the PDF was re-flowed (paragraphs may run longer or pages may shift). The content is complete and unchanged."],
    ["OCR_FORMAT_PRESERVATION_UNAVAILABLE", "This file was read with text recognition, so a format-preserving file is not available. The restored text and the .txt file are complete."],
    ["SCANNED_CONTENT_NOT_RESTORED", "This file contains scanned or image content. The placeholders in its text were restored, but the scanned image keeps its redacted areas. Erased image content cannot be brought back."],
    ["OCR_APPLIED", "Scanned pages or images were read using on-device text recognition. Recognition errors are possible. Please review the detections. Handwriting is not recognized."],
    ["OCR_APPLIED_PARTIAL", "Some parts of this document (scanned pages or embedded images) were read using on-device text recognition; the rest is regular text. Recognition errors are possible in those parts."],
    ["OCR_APPLIED_MINOR", "A small part of this document is an image (for example a signature or a logo) that was read using on-device text recognition. The rest is regular text."],
    ["EMAIL_RESTORE_NO_MARKER", "The original email couldn't be found on this machine, so the original attachments were not re-attached. The restored text is complete."],
    ["EMAIL_RESTORE_ORIGINAL_UNAVAILABLE", "The original email couldn't be found on this machine, so the original attachments were not re-attached. The restored text is complete."],
    ["EMAIL_RESTORE_ATTACHMENT_MISMATCH", "Some attachments could not be matched to the original email and were left as-is."],
    ["EMAIL_ATTACHMENT_LIMIT", "This email has more attachments than can be processed. The remaining attachments are listed in the text but were not read."],
    ["EMAIL_PARTS_LIMIT", "This email contains more MIME parts than can be processed. Parts beyond the limit were skipped entirely. They are not included in the text or in any export."],
    ["EMAIL_DEPTH_LIMIT", "A deeply nested email was not read (nesting limit reached)."],
    ["EMAIL_PART_MALFORMED", "Part of this email is malformed and could not be fully read."],
    ["EMAIL_BODY_UNAVAILABLE", "The message body could not be read; only headers and attachments were processed."],
  ])("shows %s with its own text", (code, text) => {
    expect(line(code)).toBe(text);
  });

  it.each([
    ["EMAIL_ATTACHMENT_UNSUPPORTED", "Unsupported attachment(s) not read: a.exe, b.bin. They will be replaced by a placeholder file in the anonymized email."],
    ["EMAIL_ATTACHMENT_UNREADABLE", "Attachment(s) could not be read: a.exe, b.bin. They will be replaced by a placeholder file in the anonymized email."],
    ["EMAIL_ATTACHMENT_TOO_LARGE", "Attachment(s) too large to process: a.exe, b.bin. They will be replaced by a placeholder file in the anonymized email."],
  ])("fills the names into %s", (code, text) => {
    expect(line(code, "backend message", { names: "a.exe, b.bin" })).toBe(text);
  });

  it.each([
    [{ names: ["a.exe", "b.bin"] }, "Unsupported attachment(s) not read: a.exe, b.bin. They"],
    [{}, "Unsupported attachment(s) not read: . They"],
    [undefined, "Unsupported attachment(s) not read: . They"],
  ])("joins a list of names with a comma and a blank, and leaves no raw placeholder: %j", (params, start) => {
    expect(line("EMAIL_ATTACHMENT_UNSUPPORTED", "backend message", params)).toMatch(new RegExp(`^${start.replace(/[.()]/g, "\\$&")}`));
  });

  it("covers every code with a key of the catalogue", () => {
    expect(Object.keys(DEANONYMIZE_WARNING_KEYS)).toHaveLength(18);
    expect(new Set(Object.values(DEANONYMIZE_WARNING_KEYS)).size).toBe(17);
    for (const key of Object.values(DEANONYMIZE_WARNING_KEYS)) {
      const [group, name] = key.split(".") as [keyof typeof en, string];
      expect(typeof (en[group] as Record<string, unknown>)[name]).toBe("string");
    }
  });

  it.each([
    ["an unknown code", "NEW_RESTORE_NOTE", "Something new: <b>{{x}}</b> happened."],
    ["a code named like an object member", "constructor", "Plain message"],
    ["a lower-case spelling of a known code", "pdf_downgraded_to_txt", "Lower-case code"],
  ])("shows %s with the backend's message verbatim", (_, code, message) => {
    expect(line(code, message, { x: "ignored" })).toBe(message);
  });

  it("falls back to the backend's message when the key has no text in any language", () => {
    const bare = createInstance();
    void bare.init({ lng: "en", resources: { en: { translation: {} } }, initAsync: false });
    expect(line("OCR_APPLIED", "Backend OCR note", undefined, bare.t)).toBe("Backend OCR note");
    expect(line("EMAIL_ATTACHMENT_UNREADABLE", "Cannot read x.pdf", { names: "x.pdf" }, bare.t)).toBe(
      "Cannot read x.pdf",
    );
  });

  it("fills values as replacements only: a value named like an option does not switch the language", () => {
    expect(line("EMAIL_ATTACHMENT_UNREADABLE", "m", { names: "x.pdf", lng: "de", count: 3 })).toBe(
      "Attachment(s) could not be read: x.pdf. They will be replaced by a placeholder file in the anonymized email.",
    );
  });

  it("shows the German text in a German interface", () => {
    const german = i18n.getFixedT("de");
    expect(line("PDF_DOWNGRADED_TO_TXT", "m", undefined, german)).not.toBe(line("PDF_DOWNGRADED_TO_TXT"));
    expect(line("NEW_RESTORE_NOTE", "Backend text", undefined, german)).toBe("Backend text");
  });
});
