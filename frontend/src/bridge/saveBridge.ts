// Every file the frontend hands to the user leaves through here. Inside the
// host the user picks the destination in the host's "Save" dialog and the
// host writes the bytes; in a browser the file is offered as a download.
// Choosing and writing are separate steps so a caller can fetch the contents
// only after the user has chosen where they go.
import { i18n } from "../i18n/i18n";
import { notify } from "./bridgeNotices";
import { invoke, isDesktopHost } from "./index";

/** Where a file goes: a download name, or the one path the host approved for one write. */
export type SaveTarget = { kind: "browser"; filename: string } | { kind: "native"; path: string };

export type ExportPayload =
  | { kind: "text"; text: string }
  | { kind: "blob"; blob: Blob }
  | { kind: "base64"; base64: string; mimeType: string };

export type SaveResult =
  | { saved: true; path: string | null }
  /** `cancelled` false: the failure has already been shown to the user. */
  | { saved: false; cancelled: boolean };

/** No single byte-to-character conversion gets more values than this. */
export const BASE64_CHUNK_BYTES = 32768;

const TEXT_DOWNLOAD_TYPE = "text/plain;charset=utf-8";

/** Asks where to save; null when the user cancelled. Fails when the host refuses the name or the dialog fails. */
export async function pickExportPath(filename: string): Promise<SaveTarget | null> {
  if (!isDesktopHost()) return { kind: "browser", filename };
  const path = await invoke<string | null>("pick_export_path", { filename });
  return typeof path === "string" ? { kind: "native", path } : null;
}

/**
 * Writes the contents to a target. It never fails: a failure (the host's
 * refusal, contents that cannot be read, such as base64 that does not
 * decode) is shown and answered as not saved.
 */
export async function saveExport(target: SaveTarget, payload: ExportPayload): Promise<SaveResult> {
  try {
    if (target.kind === "browser") {
      anchorDownload(await payloadToBlob(payload), target.filename);
      return { saved: true, path: null };
    }
    const contentsBase64 = await payloadToBase64(payload);
    const path = await invoke<string>("write_export_file", { path: target.path, contentsBase64 });
    return { saved: true, path };
  } catch (failure) {
    reportSaveFailure(failure);
    return { saved: false, cancelled: false };
  }
}

export async function saveWithPicker(filename: string, payload: ExportPayload): Promise<SaveResult> {
  let target: SaveTarget | null;
  try {
    target = await pickExportPath(filename);
  } catch (failure) {
    reportSaveFailure(failure);
    return { saved: false, cancelled: false };
  }
  if (target === null) return { saved: false, cancelled: true };
  return saveExport(target, payload);
}

export function saveTextFile(text: string, filename: string): Promise<SaveResult> {
  return saveWithPicker(filename, { kind: "text", text });
}

export function saveBase64File(base64: string, mimeType: string, filename: string): Promise<SaveResult> {
  return saveWithPicker(filename, { kind: "base64", base64, mimeType });
}

/** "report.final.docx", "pdf" → "report.final_anonymized.pdf"; no name → "document_anonymized.pdf". */
export function anonymizedFileName(name: string | null | undefined, extension: string): string {
  if (!name) return `document_anonymized.${extension}`;
  const dot = name.lastIndexOf(".");
  const stem = dot === -1 ? name : name.slice(0, dot);
  return `${stem}_anonymized.${extension}`;
}

/** Standard base64 of the bytes, converted in chunks so exports of 50 MiB never overflow a call. */
export function bytesToBase64(bytes: Uint8Array): string {
  const pieces: string[] = [];
  for (let start = 0; start < bytes.length; start += BASE64_CHUNK_BYTES) {
    const chunk = bytes.subarray(start, start + BASE64_CHUNK_BYTES);
    pieces.push(String.fromCharCode.apply(null, chunk as unknown as number[]));
  }
  return btoa(pieces.join(""));
}

async function payloadToBase64(payload: ExportPayload): Promise<string> {
  switch (payload.kind) {
    case "text":
      return bytesToBase64(new TextEncoder().encode(payload.text));
    case "blob":
      return bytesToBase64(new Uint8Array(await payload.blob.arrayBuffer()));
    case "base64":
      // The host refuses text that is not valid base64.
      return payload.base64;
  }
}

async function payloadToBlob(payload: ExportPayload): Promise<Blob> {
  switch (payload.kind) {
    case "text":
      return new Blob([new TextEncoder().encode(payload.text)], { type: TEXT_DOWNLOAD_TYPE });
    case "blob":
      return payload.blob;
    case "base64":
      return new Blob([base64ToBytes(payload.base64)], { type: payload.mimeType });
  }
}

/** Decodes standard base64; text that is not base64 throws. */
function base64ToBytes(base64: string): Uint8Array<ArrayBuffer> {
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function anchorDownload(blob: Blob, filename: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = filename;
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

/** Logs the failure and tells the user in the interface language. */
export function reportSaveFailure(failure: unknown): void {
  console.error("[download] native save failed:", failure);
  notify("error", i18n.t("toast.saveFailed"));
}
