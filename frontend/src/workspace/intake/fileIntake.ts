import type { TranslationKey } from "../../i18n/i18n";

/** The picker's filter; the host's dialog offers the same list. */
export const ACCEPTED_EXTENSIONS = ".txt,.csv,.rtf,.odt,.xlsx,.pdf,.docx,.eml,.msg";

export const ACCEPTED_MIME_TYPES: ReadonlySet<string> = new Set([
  "text/plain",
  "text/csv",
  "application/rtf",
  "text/rtf",
  "application/vnd.oasis.opendocument.text",
  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  "application/pdf",
  "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  "message/rfc822",
  "application/vnd.ms-outlook",
]);

/** 50 MiB: a file of exactly this size is taken, one byte more is refused. */
export const MAX_FILE_BYTES = 50 * 1024 * 1024;

// Tested in this order, case-sensitively, as the picker names files.
const TYPE_BY_ENDING: ReadonlyArray<readonly [string, string]> = [
  [".pdf", "application/pdf"],
  [".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"],
  [".eml", "message/rfc822"],
  [".msg", "application/vnd.ms-outlook"],
  [".csv", "text/csv"],
  [".rtf", "application/rtf"],
  [".odt", "application/vnd.oasis.opendocument.text"],
  [".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"],
];

/** The type a file is checked as: its own, or for an untyped file the one its name suggests. */
export function intakeType(file: { name: string; type: string }): string {
  if (file.type !== "" && file.type !== "application/octet-stream") return file.type;
  return TYPE_BY_ENDING.find(([ending]) => file.name.endsWith(ending))?.[1] ?? "text/plain";
}

export interface IntakeRefusal {
  key: TranslationKey;
  values?: { name: string };
}

/** Why a file cannot be taken, or null when it can. */
export function intakeRefusal(file: { name: string; type: string; size: number }): IntakeRefusal | null {
  if (file.size > MAX_FILE_BYTES) return { key: "upload.fileTooLarge" };
  if (ACCEPTED_MIME_TYPES.has(intakeType(file))) return null;
  if (file.name.endsWith(".doc")) return { key: "upload.docFormat" };
  if (file.name.endsWith(".xls")) return { key: "upload.xlsFormat" };
  return { key: "upload.unsupportedType", values: { name: file.name } };
}
