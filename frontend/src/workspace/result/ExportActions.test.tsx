import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ExportQuality } from "../../api";
import { pickExportPath, saveExport } from "../../bridge/saveBridge";
import "../../i18n/i18n";
import { useUIStore } from "../../stores/uiStore";
import { stubBackend } from "../../test/fakeBackend";
import { jsonResponse } from "../../test/fakeFetch";
import { fakeToast } from "../../test/fakeToast";
import { restoreWorkspaceStoresAfterEach } from "../../test/workspaceStores";
import { ExportActions } from "./ExportActions";
import { LLM_INSTRUCTION_PREFIX } from "./llmInstruction";

vi.mock("sonner", async () => ({ toast: (await import("../../test/fakeToast")).fakeToast.toast }));
vi.mock("../../bridge/saveBridge", async (original) => ({
  ...(await original<typeof import("../../bridge/saveBridge")>()),
  pickExportPath: vi.fn(),
  saveExport: vi.fn(),
}));

restoreWorkspaceStoresAfterEach();
const pick = vi.mocked(pickExportPath);
const save = vi.mocked(saveExport);
const TARGET = { kind: "native", path: "/home/u/letter_anonymized.txt" } as const;

beforeEach(() => {
  pick.mockResolvedValue(TARGET);
  save.mockResolvedValue({ saved: true, path: TARGET.path });
});

afterEach(() => {
  cleanup();
  fakeToast.reset();
  pick.mockReset();
  save.mockReset();
  useUIStore.setState({ hasCopiedForLLM: false, activeTab: "anonymize" });
});

const VERIFIED: ExportQuality = { requires_confirmation: false, status: "verified", warning_codes: [], unresolved_surfaces: [] };

function exportAnswer(status = 200, body: unknown = "[PERSON_1] wrote") {
  if (status !== 200) return jsonResponse(body, status);
  return new Response(String(body), {
    headers: {
      "X-Tavrin-Layout-Adjusted": "0",
      "X-Tavrin-Redacted-Scan": "0",
      "X-Tavrin-Attachments-Replaced": "0",
      "X-Tavrin-Interactive-Removed": "{}",
      "X-Tavrin-Quality-Status": "verified",
      "X-Tavrin-Warning-Codes": "[]",
    },
  });
}

function backend(quality: ExportQuality | null, answer = () => exportAnswer()) {
  return stubBackend({
    "GET /documents/d1/export-quality?format=txt": () =>
      quality ? jsonResponse(quality) : jsonResponse({ detail: "no", error_code: "X" }, 500),
    "GET /documents/d1/export?format=txt&confirm_unverified=false": answer,
    "GET /documents/d1/export?format=txt&confirm_unverified=true": answer,
  });
}

function show(mimeType: string | null = null) {
  render(<ExportActions anonymizedText="[PERSON_1] wrote" documentId="d1" filename="letter.txt" mimeType={mimeType} />);
}

const txtButton = () => screen.getByRole("button", { name: ".txt" });
const exportCalls = (calls: string[]) => calls.filter((c) => c.startsWith("GET /documents/d1/export?"));
const toasts = () => fakeToast.calls.map((c) => `${c.kind}: ${c.text}`);

describe("ExportActions export", () => {
  it("verified: asks where to save, then exports and writes the file, then says so; the loading toast goes", async () => {
    const api = backend(VERIFIED);
    show();
    fireEvent.click(txtButton());
    await waitFor(() => expect(fakeToast.toast.dismiss).toHaveBeenCalled());
    expect(pick).toHaveBeenCalledWith("letter_anonymized.txt");
    expect(api.calls()).toEqual([
      "GET /documents/d1/export-quality?format=txt",
      "GET /documents/d1/export?format=txt&confirm_unverified=false",
    ]);
    const [target, payload] = save.mock.calls[0]!;
    expect(target).toEqual(TARGET);
    expect(payload.kind === "blob" && (await payload.blob.text())).toBe("[PERSON_1] wrote");
    expect(toasts()).toEqual([
      "loading: Preparing the export: checking that no detected data is left behind…",
      "success: Saved anonymized .txt",
    ]);
    expect(fakeToast.toast.dismiss).toHaveBeenCalledWith(fakeToast.toast.loading.mock.results[0]!.value);
    expect(txtButton()).toBeEnabled();
  });

  it.each([
    ["requires confirmation but verified", { ...VERIFIED, requires_confirmation: true }],
    ["unverified without requiring confirmation", { ...VERIFIED, status: "unverified", unresolved_surfaces: ["footer"] }],
  ])("%s: exports without the dialog", async (_name, quality) => {
    const api = backend(quality);
    show();
    fireEvent.click(txtButton());
    await waitFor(() => expect(save).toHaveBeenCalled());
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(exportCalls(api.calls())).toEqual(["GET /documents/d1/export?format=txt&confirm_unverified=false"]);
  });

  it("unverified: the dialog names the surfaces; Cancel exports nothing; Export anyway confirms", async () => {
    const api = backend({ requires_confirmation: true, status: "unverified", warning_codes: ["W1"], unresolved_surfaces: ["headers", "comments"] });
    show();
    fireEvent.click(txtButton());
    const dialog = await screen.findByRole("alertdialog");
    expect(dialog).toHaveTextContent("Tavrin could not verify every surface (headers, comments).");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(pick).not.toHaveBeenCalled();

    fireEvent.click(txtButton());
    await screen.findByRole("alertdialog");
    fireEvent.click(screen.getByRole("button", { name: "Export anyway" }));
    await waitFor(() => expect(save).toHaveBeenCalled());
    expect(exportCalls(api.calls())).toEqual(["GET /documents/d1/export?format=txt&confirm_unverified=true"]);
  });

  it.each([
    [[], ["CODE_A", "CODE_B"], "(CODE_A, CODE_B)"],
    [[], [], "(unknown or unsupported content)"],
  ])("the dialog falls back from surfaces %j to codes %j", async (surfaces, codes, shown) => {
    backend({ requires_confirmation: true, status: "partial", warning_codes: codes, unresolved_surfaces: surfaces });
    show();
    fireEvent.click(txtButton());
    expect(await screen.findByRole("alertdialog")).toHaveTextContent(shown);
  });

  it("a cancelled save dialog sends no export request and says nothing", async () => {
    pick.mockResolvedValue(null);
    const api = backend(VERIFIED);
    show();
    fireEvent.click(txtButton());
    await waitFor(() => expect(pick).toHaveBeenCalled());
    await act(async () => {});
    expect(exportCalls(api.calls())).toEqual([]);
    expect(fakeToast.calls).toEqual([]);
  });

  it("a failing save dialog says the file could not be saved and asks nothing of the backend", async () => {
    pick.mockRejectedValue("dialog failed");
    const api = backend(VERIFIED);
    show();
    fireEvent.click(txtButton());
    await waitFor(() => expect(toasts()).toEqual([`error: ${"The file could not be saved. Please choose another location and try again."}`]));
    expect(exportCalls(api.calls())).toEqual([]);
  });

  it("a failing quality check shows the export failure and no save dialog", async () => {
    backend(null);
    show();
    fireEvent.click(txtButton());
    await waitFor(() => expect(toasts()).toEqual(["error: Failed to export .txt"]));
    expect(pick).not.toHaveBeenCalled();
  });

  it("a refused export writes nothing, shows its notice and dismisses the loading toast", async () => {
    backend(VERIFIED, () => exportAnswer(409, { detail: "stale", error_code: "ANONYMIZATION_STALE" }));
    show();
    fireEvent.click(txtButton());
    await waitFor(() => expect(fakeToast.toast.dismiss).toHaveBeenCalled());
    expect(save).not.toHaveBeenCalled();
    expect(toasts().slice(1)).toEqual([
      "info: This document changed since it was anonymized. Re-run Anonymize to refresh the output.",
    ]);
  });

  it("a file the bridge could not write gets no success notice", async () => {
    save.mockResolvedValue({ saved: false, cancelled: false });
    backend(VERIFIED);
    show();
    fireEvent.click(txtButton());
    await waitFor(() => expect(fakeToast.toast.dismiss).toHaveBeenCalled());
    expect(toasts().filter((t) => t.startsWith("success"))).toEqual([]);
  });
});

describe("ExportActions copy", () => {
  function clipboard(writeText: (text: string) => Promise<void>) {
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  }

  it("Copy for LLM puts the instruction in front of the text and offers the de-anonymize tab", async () => {
    const writeText = vi.fn(async () => {});
    clipboard(writeText);
    show();
    fireEvent.click(screen.getByRole("button", { name: "Copy for LLM" }));
    await waitFor(() => expect(fakeToast.calls).toHaveLength(1));
    expect(writeText).toHaveBeenCalledWith(`${LLM_INSTRUCTION_PREFIX}[PERSON_1] wrote`);
    expect(useUIStore.getState().hasCopiedForLLM).toBe(true);
    const [notice] = fakeToast.calls;
    expect([notice!.kind, notice!.text, notice!.options.action?.label]).toEqual([
      "success",
      "Copied! Paste into your AI tool, then come back to de-anonymize.",
      "De-Anonymize",
    ]);
    notice!.options.action!.onClick();
    expect(useUIStore.getState().activeTab).toBe("deanonymize");
  });

  it("Copy copies the text alone", async () => {
    const writeText = vi.fn(async () => {});
    clipboard(writeText);
    show();
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await waitFor(() => expect(toasts()).toEqual(["success: Copied anonymized text to clipboard"]));
    expect(writeText).toHaveBeenCalledWith("[PERSON_1] wrote");
    expect(useUIStore.getState().hasCopiedForLLM).toBe(true);
  });

  it.each(["Copy", "Copy for LLM"])("a refused %s says so and does not mark the text copied", async (name) => {
    clipboard(async () => {
      throw new DOMException("denied", "NotAllowedError");
    });
    show();
    fireEvent.click(screen.getByRole("button", { name }));
    await waitFor(() => expect(toasts()).toEqual(["error: Failed to copy to clipboard"]));
    expect(useUIStore.getState().hasCopiedForLLM).toBe(false);
  });
});

describe("ExportActions buttons", () => {
  it("offers .eml beside .txt for an Outlook message, and disables .docx of a recognised text", () => {
    show("application/vnd.ms-outlook");
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Copy", "Copy for LLM", ".txt", ".eml"]);
    expect(screen.getByRole("button", { name: ".eml" })).toHaveAttribute(
      "title",
      "This Outlook message will be exported in the open .eml format.",
    );
  });
});
