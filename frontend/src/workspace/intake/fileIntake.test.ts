import { intakeRefusal, intakeType, MAX_FILE_BYTES } from "./fileIntake";

const file = (name: string, type: string, size = 10) => ({ name, type, size });

describe("file intake checks", () => {
  it.each([
    ["letter.txt", "text/plain", "text/plain"],
    ["notes.md", "", "text/plain"],
    ["scan.PDF", "", "text/plain"],
    ["scan.pdf", "", "application/pdf"],
    ["scan.pdf", "application/octet-stream", "application/pdf"],
    ["mail.eml", "", "message/rfc822"],
    ["report.docx", "", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"],
    ["table.csv", "application/vnd.ms-excel", "application/vnd.ms-excel"],
  ])("checks %s typed %j as %s", (name, type, expected) => {
    expect(intakeType(file(name, type))).toBe(expected);
  });

  it.each([
    ["exactly the limit", file("big.txt", "text/plain", MAX_FILE_BYTES), null],
    ["one byte over", file("big.txt", "text/plain", MAX_FILE_BYTES + 1), { key: "upload.fileTooLarge" }],
    ["untyped markdown", file("notes.md", ""), null],
    ["legacy Word", file("letter.doc", "application/msword"), { key: "upload.docFormat" }],
    ["legacy Excel", file("sheet.xls", "application/vnd.ms-excel"), { key: "upload.xlsFormat" }],
    ["an image", file("image.png", "image/png"), { key: "upload.unsupportedType", values: { name: "image.png" } }],
    ["RTF typed as text", file("memo.rtf", "text/rtf"), null],
  ])("%s", (_, candidate, refusal) => {
    expect(intakeRefusal(candidate)).toEqual(refusal);
  });
});
