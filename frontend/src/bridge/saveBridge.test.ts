import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { i18n } from "../i18n/i18n";
import { fakeToast } from "../test/fakeToast";
import { installFakeHost, type FakeHost } from "../test/fakeHost";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));
const { toast } = fakeToast;

import {
  anonymizedFileName,
  BASE64_CHUNK_BYTES,
  bytesToBase64,
  pickExportPath,
  saveBase64File,
  saveExport,
  saveTextFile,
  saveWithPicker,
} from "./saveBridge";
import { showToast } from "../notices/toasts";
import { connectBridgeNotifier } from "./bridgeNotices";

// The shell connects its toasts to the bridges at start-up.
connectBridgeNotifier(showToast);

/**
 * A host whose save dialog answers `chosen` and whose write accepts each
 * approved path once, as the real one does.
 */
function saveHost(chosen: string | null = "/home/u/Downloads/out.txt") {
  const approved = new Set<string>();
  const written = new Map<string, string>();
  const host = installFakeHost({
    pick_export_path: () => {
      if (chosen !== null) approved.add(chosen);
      return chosen;
    },
    write_export_file: ({ path, contentsBase64 }: Record<string, unknown>) => {
      if (!approved.delete(path as string)) throw "the destination was not chosen in a save dialog";
      written.set(path as string, contentsBase64 as string);
      return path;
    },
  });
  return { host, written };
}

function decoded(base64: string | undefined): number[] {
  return [...Buffer.from(base64 ?? "", "base64")];
}

let host: FakeHost | null = null;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  fakeToast.reset();
});

afterEach(async () => {
  host?.remove();
  host = null;
  vi.restoreAllMocks();
  await i18n.changeLanguage("en");
});

describe("bytesToBase64", () => {
  it.each([0, 1, 2, 3, BASE64_CHUNK_BYTES - 1, BASE64_CHUNK_BYTES, BASE64_CHUNK_BYTES + 1, 3 * BASE64_CHUNK_BYTES + 7])(
    "matches a one-piece encoding for %i bytes",
    (length) => {
      const bytes = Uint8Array.from({ length }, (_, i) => (i * 31 + 7) % 256);
      expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    },
  );
});

describe("anonymizedFileName", () => {
  it.each([
    ["report.final.docx", "pdf", "report.final_anonymized.pdf"],
    ["notes", "txt", "notes_anonymized.txt"],
    ["", "docx", "document_anonymized.docx"],
    [null, "docx", "document_anonymized.docx"],
    [undefined, "txt", "document_anonymized.txt"],
    [".env", "txt", "_anonymized.txt"],
  ])("%j, %s → %s", (name, extension, expected) => {
    expect(anonymizedFileName(name, extension)).toBe(expected);
  });
});

describe("inside the host", () => {
  it("saves text as UTF-8 without a byte-order mark", async () => {
    const save = saveHost("/out/key.txt");
    host = save.host;
    await expect(saveTextFile("Grüße €", "key.txt")).resolves.toEqual({ saved: true, path: "/out/key.txt" });
    expect(host.calls[0]).toEqual({ command: "pick_export_path", args: { filename: "key.txt" } });
    expect(decoded(save.written.get("/out/key.txt"))).toEqual([...new TextEncoder().encode("Grüße €")]);
  });

  it("saves blob bytes and passes base64 on unchanged", async () => {
    const save = saveHost("/out/a.bin");
    host = save.host;
    const target = await pickExportPath("a.bin");
    expect(target).toEqual({ kind: "native", path: "/out/a.bin" });
    await saveExport(target!, { kind: "blob", blob: new Blob([new Uint8Array([0, 255, 128])]) });
    expect(decoded(save.written.get("/out/a.bin"))).toEqual([0, 255, 128]);

    await saveBase64File("AAEC", "application/pdf", "a.bin");
    expect(save.written.get("/out/a.bin")).toBe("AAEC");
  });

  it("writes once per chosen path: a second save fails, is reported, and answers not saved", async () => {
    const save = saveHost("/out/x.txt");
    host = save.host;
    const target = await pickExportPath("x.txt");
    await expect(saveExport(target!, { kind: "text", text: "one" })).resolves.toEqual({ saved: true, path: "/out/x.txt" });
    await expect(saveExport(target!, { kind: "text", text: "two" })).resolves.toEqual({ saved: false, cancelled: false });
    expect(console.error).toHaveBeenCalledWith(
      "[download] native save failed:",
      "the destination was not chosen in a save dialog",
    );
    expect(toast.error).toHaveBeenCalledTimes(1);
    expect(toast.error).toHaveBeenCalledWith(
      "The file could not be saved. Please choose another location and try again.",
    );
    expect(Buffer.from(save.written.get("/out/x.txt")!, "base64").toString()).toBe("one");
  });

  it("reports the failure in the interface language", async () => {
    await i18n.changeLanguage("de");
    host = installFakeHost({ pick_export_path: () => {
      throw "the artifact name is not usable";
    } });
    await expect(saveTextFile("x", "...")).resolves.toEqual({ saved: false, cancelled: false });
    expect(toast.error).toHaveBeenCalledWith(i18n.t("toast.saveFailed"));
    expect(i18n.t("toast.saveFailed")).not.toMatch(/could not be saved/);
  });

  it("a cancelled dialog answers cancelled, with no toast and no console line", async () => {
    const save = saveHost(null);
    host = save.host;
    await expect(saveTextFile("x", "x.txt")).resolves.toEqual({ saved: false, cancelled: true });
    await expect(pickExportPath("x.txt")).resolves.toBeNull();
    expect(toast.error).not.toHaveBeenCalled();
    expect(console.error).not.toHaveBeenCalled();
    expect(host.commands()).not.toContain("write_export_file");
  });

  it("lets a refused name fail pickExportPath for callers that ask first", async () => {
    host = installFakeHost({ pick_export_path: () => {
      throw "the artifact name is not usable";
    } });
    await expect(pickExportPath("")).rejects.toBe("the artifact name is not usable");
    expect(toast.error).not.toHaveBeenCalled();
  });
});

describe("outside the host", () => {
  function captureDownloads() {
    const downloads: Array<{ name: string; blob: Blob; attached: boolean }> = [];
    const blobs = new Map<string, Blob>();
    let next = 0;
    vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
      const url = `blob:test/${next++}`;
      blobs.set(url, blob as Blob);
      return url;
    });
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      downloads.push({ name: this.download, blob: blobs.get(this.href)!, attached: this.isConnected });
    });
    return { downloads, revoke };
  }

  it("offers a download under the proposed name, without a dialog", async () => {
    const { downloads, revoke } = captureDownloads();
    await expect(pickExportPath("k.txt")).resolves.toEqual({ kind: "browser", filename: "k.txt" });
    await expect(saveTextFile("Grüße", "k.txt")).resolves.toEqual({ saved: true, path: null });
    expect(downloads).toHaveLength(1);
    expect(downloads[0]!.name).toBe("k.txt");
    expect(downloads[0]!.attached).toBe(true);
    expect(downloads[0]!.blob.type).toBe("text/plain;charset=utf-8");
    expect([...new Uint8Array(await downloads[0]!.blob.arrayBuffer())]).toEqual([...new TextEncoder().encode("Grüße")]);
    expect(revoke).toHaveBeenCalledTimes(1);
    expect(document.querySelector("a[download]")).toBeNull();
  });

  it("decodes base64 payloads with their type; text that is not base64 is reported as a failed save", async () => {
    const { downloads } = captureDownloads();
    await saveBase64File("JVBERg==", "application/pdf", "r.pdf");
    expect(downloads[0]!.blob.type).toBe("application/pdf");
    expect([...new Uint8Array(await downloads[0]!.blob.arrayBuffer())]).toEqual([37, 80, 68, 70]);
    vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(saveBase64File("***", "application/pdf", "r.pdf")).resolves.toEqual({ saved: false, cancelled: false });
    expect(toast.error).toHaveBeenCalledWith(i18n.t("toast.saveFailed"));
    expect(downloads).toHaveLength(1);
  });

  it("hands a blob on as it is", async () => {
    const { downloads } = captureDownloads();
    const blob = new Blob(["a,b"], { type: "text/csv" });
    await saveWithPicker("r.csv", { kind: "blob", blob });
    expect(downloads[0]!.blob).toBe(blob);
  });
});
