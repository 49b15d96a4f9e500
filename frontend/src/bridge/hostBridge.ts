// The frontend's use of the desktop host: one operation per host command or
// event. Each asks whether the page runs inside the host and, where a browser
// can do the same job, falls back to that, so every screen works in both
// settings.
import { notify } from "./bridgeNotices";
import { invoke, isDesktopHost, listen, onDragDrop, type DragDropEvent, type UnlistenFn } from "./index";

export { isDesktopHost, onDragDrop, type DragDropEvent, type UnlistenFn };

/** The nine document types the host reads, keyed by lower-case extension. */
export const MIME_BY_EXTENSION: Readonly<Record<string, string>> = {
  pdf: "application/pdf",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  txt: "text/plain",
  csv: "text/csv",
  rtf: "application/rtf",
  odt: "application/vnd.oasis.opendocument.text",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  eml: "message/rfc822",
  msg: "application/vnd.ms-outlook",
};

export interface IntegrationStatus {
  enabled: boolean;
  running: boolean;
}

/** The integration's status outside the host; callers must not change it. */
export const INTEGRATION_OFF: Readonly<IntegrationStatus> = Object.freeze({ enabled: false, running: false });

/** Where the data folder lies, shown when the host cannot open it. */
export const DATA_PATH_HINT = "~/.tavrin";
/** Where the log folder lies, shown when the host cannot open it. */
export const LOGS_PATH_HINT = "~/.tavrin/logs";

/** The maker's download page: the one address offered when another is not trusted. */
export const DOWNLOAD_PAGE = "https://tavrin.app/#download";
/** The hosts whose https addresses may be offered as download links. */
export const APPROVED_DOWNLOAD_HOSTS: ReadonlySet<string> = new Set([
  "tavrin.app",
  "www.tavrin.app",
  "download.tavrin.app",
]);
/** Where users write for help. */
export const SUPPORT_ADDRESS = "support@tavrin.app";
/** The Contact Support link. */
export const SUPPORT_MAIL_URL = `mailto:${SUPPORT_ADDRESS}`;

/** A file the host's multi-file or folder picker chose. */
export interface PickedDocument {
  path: string;
  /** 0 when the host could not read the size. */
  size_bytes: number;
}

/** ".pdf, .docx" → ["pdf", "docx"]; the host lower-cases, de-duplicates and checks. */
export function acceptToExtensions(accept: string): string[] {
  return accept
    .split(",")
    .map((piece) => piece.trim().replace(".", ""))
    .filter((piece) => piece !== "");
}

/** The last piece of a host path, split at "/" and "\"; "document" when that piece is empty. */
export function fileNameFromPath(path: string): string {
  const pieces = path.split(/[/\\]/);
  return pieces[pieces.length - 1] || "document";
}

/** The document type of a file name by its last extension; octet-stream when unknown. */
export function mimeTypeOfName(name: string): string {
  const extension = name.slice(name.lastIndexOf(".") + 1).toLowerCase();
  return Object.hasOwn(MIME_BY_EXTENSION, extension) ? MIME_BY_EXTENSION[extension]! : "application/octet-stream";
}

/**
 * The host's byte answer (a raw buffer or an array of byte values) as a part
 * of a file. A buffer goes in as it is: the file copies it, and a document can
 * be tens of megabytes.
 */
export function blobPartOf(bytes: ArrayBuffer | ArrayBufferView<ArrayBuffer> | ArrayLike<number>): BlobPart {
  if (bytes instanceof ArrayBuffer || ArrayBuffer.isView(bytes)) return bytes;
  return Uint8Array.from(bytes);
}

/** The address itself when it is https on an approved host, else the download page. */
export function safeDownloadUrl(text: string): string {
  try {
    const url = new URL(text);
    if (url.protocol === "https:" && APPROVED_DOWNLOAD_HOSTS.has(url.hostname)) return text;
  } catch {
    // Not an absolute address.
  }
  return DOWNLOAD_PAGE;
}

/** Reads a document the user chose or dropped; the host checks the path and answers its bytes. */
export async function readDocumentFile(path: string): Promise<File> {
  const bytes = await invoke<ArrayBuffer | ArrayLike<number>>("read_document_file", { path });
  const name = fileNameFromPath(path);
  return new File([blobPartOf(bytes)], name, { type: mimeTypeOfName(name) });
}

/** One document through the host's dialog, or the browser's file chooser; null when nothing was chosen. */
export async function pickDocumentFile(accept: string): Promise<File | null> {
  if (!isDesktopHost()) return pickWithFileInput(accept);
  try {
    const path = await invoke<string | null>("pick_document_file", { extensions: acceptToExtensions(accept) });
    if (path === null || path === undefined) return null;
    return await readDocumentFile(path);
  } catch (failure) {
    console.error("[pickFile] FAILED:", failure);
    // The host's own text, as it stands: it names what was wrong with the file.
    notify("error", `File dialog error: ${failureText(failure)}`);
    return null;
  }
}

function pickWithFileInput(accept: string): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = accept;
    input.addEventListener("change", () => resolve(input.files?.[0] ?? null), { once: true });
    // A chooser closed without a choice reports nothing but "cancel".
    input.addEventListener("cancel", () => resolve(null), { once: true });
    input.click();
  });
}

/** Several documents through the host's dialog; null when cancelled. Inside the host only. */
export async function pickDocumentFiles(accept: string): Promise<PickedDocument[] | null> {
  return (await invoke<PickedDocument[] | null>("pick_document_files", { extensions: acceptToExtensions(accept) })) ?? null;
}

/** The documents of one folder (one level) through the host's dialog; null when cancelled. */
export async function pickDocumentFolder(accept: string): Promise<PickedDocument[] | null> {
  return (await invoke<PickedDocument[] | null>("pick_document_folder", { extensions: acceptToExtensions(accept) })) ?? null;
}

export async function writeClipboardText(text: string): Promise<void> {
  if (isDesktopHost()) {
    try {
      await invoke("write_clipboard_text", { text });
      return;
    } catch {
      // The browser's clipboard may still take it.
    }
  }
  await navigator.clipboard.writeText(text);
}

/** True when the user confirms. */
export async function showConfirmation(message: string): Promise<boolean> {
  if (isDesktopHost()) {
    try {
      return (await invoke<boolean>("show_confirmation", { message })) === true;
    } catch {
      // The host refuses an empty or overlong message; the browser asks instead.
    }
  }
  return window.confirm(message);
}

/**
 * Opens a web or mail address with the system's handler; never fails. Inside
 * the host an address the host refuses stays closed: the host decides which
 * addresses the application may open, and a new browsing context would go
 * around that. Answers false when the host did not open it (refused, or no
 * program on the system takes it, as with a mail address and no mail
 * program), so a caller whose address must stay reachable can say so.
 */
export async function openExternalUrl(url: string): Promise<boolean> {
  if (!isDesktopHost()) {
    window.open(url, "_blank", "noopener,noreferrer");
    return true;
  }
  try {
    await invoke("open_external_url", { url });
    return true;
  } catch (failure) {
    console.warn("[openExternalUrl] not opened:", failure);
    return false;
  }
}

/** Restarts the whole application; where the host cannot, reloads the page. */
export async function restartApplication(): Promise<void> {
  if (isDesktopHost()) {
    try {
      await invoke("restart_application");
      return;
    } catch {
      // Refused at the boot page: a reload is what is left.
    }
  }
  reloadPage();
}

/** Starts a new page life: every store loads afresh. */
export function reloadPage(): void {
  window.location.reload();
}

async function succeeds(command: string): Promise<boolean> {
  if (!isDesktopHost()) return false;
  try {
    await invoke(command);
    return true;
  } catch {
    return false;
  }
}

/** True when the host opened the log folder; false outside the host or when it could not. */
export function openLogsDirectory(): Promise<boolean> {
  return succeeds("open_logs_directory");
}

/** True when the host opened the data folder; false outside the host or when it could not. */
export function openDataDirectory(): Promise<boolean> {
  return succeeds("open_data_directory");
}

export async function getIntegrationStatus(): Promise<IntegrationStatus> {
  if (!isDesktopHost()) return INTEGRATION_OFF;
  return invoke<IntegrationStatus>("get_integration_status");
}

export async function setIntegrationEnabled(enabled: boolean): Promise<IntegrationStatus> {
  if (!isDesktopHost()) return INTEGRATION_OFF;
  return invoke<IntegrationStatus>("set_integration_enabled", { enabled });
}

/** The document an assistant asked to open, taken from the host (a second call gets null). */
export async function getIntegrationIntent(): Promise<string | null> {
  if (!isDesktopHost()) return null;
  try {
    return (await invoke<string | null>("get_integration_intent")) ?? null;
  } catch {
    return null;
  }
}

export async function installClaudeExtension(): Promise<void> {
  if (!isDesktopHost()) return;
  await invoke("install_claude_extension");
}

/** Calls `handler` with the document id of every open-document request. */
export async function onIntegrationOpenDocument(handler: (documentId: string) => void): Promise<UnlistenFn> {
  if (!isDesktopHost()) return () => {};
  try {
    return await listen<{ document_id: string }>("integration-open-document", (event) =>
      handler(event.payload.document_id),
    );
  } catch {
    return () => {};
  }
}

/** The text of a host failure (a plain string) or of any other error. */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}
