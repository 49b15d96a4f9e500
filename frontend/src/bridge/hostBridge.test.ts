import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeToast } from "../test/fakeToast";
import { installFakeHost, refuse, type FakeHost } from "../test/fakeHost";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));
const { toast } = fakeToast;

import {
  acceptToExtensions,
  DOWNLOAD_PAGE,
  fileNameFromPath,
  getIntegrationIntent,
  getIntegrationStatus,
  INTEGRATION_OFF,
  installClaudeExtension,
  mimeTypeOfName,
  onIntegrationOpenDocument,
  openDataDirectory,
  openExternalUrl,
  openLogsDirectory,
  pickDocumentFile,
  pickDocumentFiles,
  pickDocumentFolder,
  readDocumentFile,
  restartApplication,
  safeDownloadUrl,
  setIntegrationEnabled,
  showConfirmation,
  blobPartOf,
  writeClipboardText,
} from "./hostBridge";
import { showToast } from "../notices/toasts";
import { connectBridgeNotifier } from "./bridgeNotices";

// The shell connects its toasts to the bridges at start-up.
connectBridgeNotifier(showToast);

let host: FakeHost | null = null;
const reload = vi.fn();
const clipboardWrite = vi.fn<(text: string) => Promise<void>>();

beforeEach(() => {
  vi.spyOn(window, "open").mockImplementation(() => null);
  vi.spyOn(window, "confirm").mockReturnValue(true);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
  clipboardWrite.mockReset().mockResolvedValue(undefined);
  Object.defineProperty(navigator, "clipboard", { value: { writeText: clipboardWrite }, configurable: true });
  Object.defineProperty(window, "location", { value: { ...window.location, reload }, configurable: true });
  reload.mockReset();
  fakeToast.reset();
});

afterEach(() => {
  host?.remove();
  host = null;
  vi.restoreAllMocks();
});

function inHost(answers: Record<string, unknown> = {}) {
  host = installFakeHost(answers);
  return host;
}

describe("plain helpers", () => {
  it.each([
    [".txt,.csv,.rtf,.odt,.xlsx,.pdf,.docx,.eml,.msg", ["txt", "csv", "rtf", "odt", "xlsx", "pdf", "docx", "eml", "msg"]],
    [" .PDF , , docx", ["PDF", "docx"]],
    ["a.b.c", ["ab.c"]],
    [".pdf,.pdf", ["pdf", "pdf"]],
    ["", []],
  ])("acceptToExtensions(%j)", (accept, expected) => {
    expect(acceptToExtensions(accept)).toEqual(expected);
  });

  it.each([
    ["C:\\docs\\letter.PDF", "letter.PDF", "application/pdf"],
    ["/home/a/b/report.docx", "report.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"],
    ["C:\\docs\\", "document", "application/octet-stream"],
    ["/srv/README", "README", "application/octet-stream"],
    ["/srv/archive.tar.gz", "archive.tar.gz", "application/octet-stream"],
    ["mail.EML", "mail.EML", "message/rfc822"],
    ["/x/constructor", "constructor", "application/octet-stream"],
  ])("names and types %s", (path, name, type) => {
    expect(fileNameFromPath(path)).toBe(name);
    expect(mimeTypeOfName(name)).toBe(type);
  });

  it.each([
    ["https://tavrin.app/download/v2?x=1#y", "https://tavrin.app/download/v2?x=1#y"],
    ["https://www.tavrin.app/a", "https://www.tavrin.app/a"],
    ["https://download.tavrin.app/Tavrin.deb", "https://download.tavrin.app/Tavrin.deb"],
    ["http://tavrin.app/download", DOWNLOAD_PAGE],
    ["https://evil.example/tavrin.app", DOWNLOAD_PAGE],
    ["https://tavrin.app.evil.example/", DOWNLOAD_PAGE],
    ["javascript:alert(1)", DOWNLOAD_PAGE],
    ["", DOWNLOAD_PAGE],
    ["not a url", DOWNLOAD_PAGE],
  ])("safeDownloadUrl(%j)", (text, expected) => {
    expect(safeDownloadUrl(text)).toBe(expected);
  });

  it.each([
    ["a raw buffer", new Uint8Array([1, 2, 3]).buffer, [1, 2, 3]],
    ["an array of byte values", [4, 5], [4, 5]],
    ["a view on part of a buffer", new Uint8Array([9, 8, 7, 6]).subarray(1, 3), [8, 7]],
    ["no bytes", new ArrayBuffer(0), []],
  ])("makes a file part of %s", async (_case, bytes, expected) => {
    const file = new File([blobPartOf(bytes)], "x");
    expect([...new Uint8Array(await file.arrayBuffer())]).toEqual(expected);
  });
});

describe("outside the host", () => {
  it("uses the browser's facilities and calls nothing", async () => {
    await writeClipboardText("hello");
    expect(clipboardWrite).toHaveBeenCalledWith("hello");
    await expect(showConfirmation("Sure?")).resolves.toBe(true);
    expect(window.confirm).toHaveBeenCalledWith("Sure?");
    await expect(openExternalUrl("https://tavrin.app/")).resolves.toBe(true);
    expect(window.open).toHaveBeenCalledWith("https://tavrin.app/", "_blank", "noopener,noreferrer");
    await restartApplication();
    expect(reload).toHaveBeenCalledTimes(1);
    await expect(openLogsDirectory()).resolves.toBe(false);
    await expect(openDataDirectory()).resolves.toBe(false);
    await expect(getIntegrationStatus()).resolves.toBe(INTEGRATION_OFF);
    await expect(setIntegrationEnabled(true)).resolves.toBe(INTEGRATION_OFF);
    expect(INTEGRATION_OFF).toEqual({ enabled: false, running: false });
    await expect(getIntegrationIntent()).resolves.toBeNull();
    await expect(installClaudeExtension()).resolves.toBeUndefined();
    const stop = await onIntegrationOpenDocument(() => {});
    expect(() => stop()).not.toThrow();
  });

  it("fails the host-only reads and pickers", async () => {
    await expect(readDocumentFile("/a.pdf")).rejects.toThrow("not running inside the desktop host");
    await expect(pickDocumentFiles(".pdf")).rejects.toThrow();
    await expect(pickDocumentFolder(".pdf")).rejects.toThrow();
  });

  it("picks one file with a hidden file chooser", async () => {
    const click = vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      const file = new File(["x"], "a.txt", { type: "text/plain" });
      Object.defineProperty(this, "files", { value: [file] });
      this.dispatchEvent(new Event("change"));
    });
    const file = await pickDocumentFile(".txt,.pdf");
    expect(file?.name).toBe("a.txt");
    const input = click.mock.contexts[0] as HTMLInputElement;
    expect(input.type).toBe("file");
    expect(input.accept).toBe(".txt,.pdf");
    expect(input.isConnected).toBe(false);
  });

  it("resolves null when the chooser is closed without a choice", async () => {
    vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      this.dispatchEvent(new Event("cancel"));
    });
    await expect(pickDocumentFile(".txt")).resolves.toBeNull();
  });
});

describe("inside the host", () => {
  it("sends the commands with their argument keys", async () => {
    const fake = inHost({
      write_clipboard_text: null,
      show_confirmation: false,
      open_external_url: null,
      open_logs_directory: null,
      open_data_directory: null,
      get_integration_status: { enabled: true, running: true },
      set_integration_enabled: ({ enabled }: Record<string, unknown>) => ({ enabled, running: enabled }),
      get_integration_intent: "doc-1",
      install_claude_extension: null,
      pick_document_files: [{ path: "/d/a.pdf", size_bytes: 3 }],
      pick_document_folder: null,
    });
    await writeClipboardText("x");
    await expect(showConfirmation("Sure?")).resolves.toBe(false);
    await expect(openExternalUrl("https://tavrin.app/")).resolves.toBe(true);
    await expect(openLogsDirectory()).resolves.toBe(true);
    await expect(openDataDirectory()).resolves.toBe(true);
    await expect(getIntegrationStatus()).resolves.toEqual({ enabled: true, running: true });
    await expect(setIntegrationEnabled(false)).resolves.toEqual({ enabled: false, running: false });
    await expect(getIntegrationIntent()).resolves.toBe("doc-1");
    await installClaudeExtension();
    await expect(pickDocumentFiles(".pdf,.docx")).resolves.toEqual([{ path: "/d/a.pdf", size_bytes: 3 }]);
    await expect(pickDocumentFolder(".pdf")).resolves.toBeNull();
    expect(fake.calls).toEqual([
      { command: "write_clipboard_text", args: { text: "x" } },
      { command: "show_confirmation", args: { message: "Sure?" } },
      { command: "open_external_url", args: { url: "https://tavrin.app/" } },
      { command: "open_logs_directory", args: {} },
      { command: "open_data_directory", args: {} },
      { command: "get_integration_status", args: {} },
      { command: "set_integration_enabled", args: { enabled: false } },
      { command: "get_integration_intent", args: {} },
      { command: "install_claude_extension", args: {} },
      { command: "pick_document_files", args: { extensions: ["pdf", "docx"] } },
      { command: "pick_document_folder", args: { extensions: ["pdf"] } },
    ]);
    expect(clipboardWrite).not.toHaveBeenCalled();
    expect(window.confirm).not.toHaveBeenCalled();
    expect(window.open).not.toHaveBeenCalled();
  });

  it("takes each operation's failure path when the host refuses", async () => {
    const refusal = refuse("unmanaged webview origin");
    inHost({
      write_clipboard_text: refuse("clipboard content exceeds the 2 MiB limit"),
      show_confirmation: refuse("confirmation message is invalid"),
      open_external_url: refuse("external URL is not approved"),
      restart_application: refusal,
      open_logs_directory: refusal,
      open_data_directory: refusal,
      get_integration_status: refuse("integration state unavailable"),
      set_integration_enabled: refuse("the integration broker could not bind: x"),
      get_integration_intent: refusal,
      install_claude_extension: refuse("The Claude Desktop extension bundle is not included in this build."),
      pick_document_files: refusal,
      pick_document_folder: refuse("the folder holds more than 200 documents; move a subset into its own folder"),
      read_document_file: refuse("selected file is outside the native grant scope"),
    });
    await writeClipboardText("big");
    expect(clipboardWrite).toHaveBeenCalledWith("big");
    await expect(showConfirmation("")).resolves.toBe(true);
    expect(window.confirm).toHaveBeenCalledWith("");
    await restartApplication();
    expect(reload).toHaveBeenCalledTimes(1);
    await expect(openLogsDirectory()).resolves.toBe(false);
    await expect(openDataDirectory()).resolves.toBe(false);
    await expect(getIntegrationStatus()).rejects.toBe("integration state unavailable");
    await expect(setIntegrationEnabled(true)).rejects.toBe("the integration broker could not bind: x");
    await expect(getIntegrationIntent()).resolves.toBeNull();
    await expect(installClaudeExtension()).rejects.toBe(
      "The Claude Desktop extension bundle is not included in this build.",
    );
    await expect(pickDocumentFiles(".pdf")).rejects.toBe("unmanaged webview origin");
    await expect(pickDocumentFolder(".pdf")).rejects.toMatch(/more than 200/);
    await expect(readDocumentFile("/x.pdf")).rejects.toBe("selected file is outside the native grant scope");
  });

  it.each([
    ["refused", "https://evil.example/", "external URL is not approved"],
    ["without a program to take it", "mailto:support@tavrin.app", "external URL could not be opened"],
  ])("an address the host left closed (%s) says so and never opens in a new browsing context", async (_label, url, text) => {
    inHost({ open_external_url: refuse(text) });
    await expect(openExternalUrl(url)).resolves.toBe(false);
    expect(window.open).not.toHaveBeenCalled();
  });

  it("falls back to the browser clipboard, whose failure reaches the caller", async () => {
    inHost({ write_clipboard_text: refuse("clipboard write failed") });
    clipboardWrite.mockRejectedValue(new DOMException("denied", "NotAllowedError"));
    await expect(writeClipboardText("x")).rejects.toThrow("denied");
  });

  it("turns read bytes into a typed file", async () => {
    inHost({ read_document_file: () => new Uint8Array([37, 80, 68, 70]).buffer });
    const file = await readDocumentFile("C:\\docs\\letter.PDF");
    expect(file.name).toBe("letter.PDF");
    expect(file.type).toBe("application/pdf");
    expect([...new Uint8Array(await file.arrayBuffer())]).toEqual([37, 80, 68, 70]);
  });

  it("picks and reads one document; a cancel gives null without a toast", async () => {
    const fake = inHost({
      pick_document_file: "/docs/a.txt",
      read_document_file: () => new TextEncoder().encode("hi").buffer,
    });
    const file = await pickDocumentFile(".txt,.PDF");
    expect(file?.name).toBe("a.txt");
    expect(file?.type).toBe("text/plain");
    expect(fake.calls.slice(0, 2)).toEqual([
      { command: "pick_document_file", args: { extensions: ["txt", "PDF"] } },
      { command: "read_document_file", args: { path: "/docs/a.txt" } },
    ]);

    fake.answer("pick_document_file", null);
    await expect(pickDocumentFile(".txt")).resolves.toBeNull();
    expect(toast.error).not.toHaveBeenCalled();
  });

  it("shows the host's text when the chosen file is refused", async () => {
    inHost({
      pick_document_file: "/docs/huge.pdf",
      read_document_file: refuse("selected file exceeds the 50 MiB limit"),
    });
    await expect(pickDocumentFile(".pdf")).resolves.toBeNull();
    expect(console.error).toHaveBeenCalledWith("[pickFile] FAILED:", "selected file exceeds the 50 MiB limit");
    expect(toast.error).toHaveBeenCalledWith("File dialog error: selected file exceeds the 50 MiB limit");
  });

  it("delivers open-document requests until unsubscribed; a refused subscription does nothing", async () => {
    const fake = inHost();
    const seen: string[] = [];
    const stop = await onIntegrationOpenDocument((id) => seen.push(id));
    fake.emit("integration-open-document", { document_id: "doc-7" });
    stop();
    fake.emit("integration-open-document", { document_id: "doc-8" });
    expect(seen).toEqual(["doc-7"]);

    fake.refuseListen("integration-open-document");
    const none = await onIntegrationOpenDocument(() => seen.push("never"));
    expect(() => none()).not.toThrow();
  });
});
