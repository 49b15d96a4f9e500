import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { saveBase64File, saveTextFile, type SaveResult } from "../bridge/saveBridge";
import "../i18n/i18n";
import { fakeToast } from "../test/fakeToast";
import type { DeanonymizeOutcome } from "./deanonymizeOutcome";
import { DeanonymizeResultView } from "./DeanonymizeResultView";

vi.mock("sonner", async () => ({ toast: (await import("../test/fakeToast")).fakeToast.toast }));
vi.mock("../bridge/saveBridge", () => ({ saveBase64File: vi.fn(), saveTextFile: vi.fn() }));

const SAVED: SaveResult = { saved: true, path: "/home/u/restored_text.txt" };
const CANCELLED: SaveResult = { saved: false, cancelled: true };
const FAILED: SaveResult = { saved: false, cancelled: false };

afterEach(() => {
  cleanup();
  fakeToast.reset();
  vi.mocked(saveBase64File).mockReset();
  vi.mocked(saveTextFile).mockReset();
  vi.unstubAllGlobals();
});

const TEXT_OUTCOME: DeanonymizeOutcome = {
  inputText: "[PERSON_1] wrote to [EMAIL_2]",
  restoredText: "Anna wrote to anna@example.org",
  replacementsMade: 2,
  unmatchedPlaceholders: [],
  exactRestore: false,
};

const DOCX = { file_base64: "UEsDBA==", mime_type: "application/vnd.openxmlformats-officedocument.wordprocessingml.document", filename: "answer_restored.docx", format: "docx" };

function show(outcome: Partial<DeanonymizeOutcome> = {}, onReset = vi.fn()) {
  render(<DeanonymizeResultView {...TEXT_OUTCOME} {...outcome} onReset={onReset} />);
  return onReset;
}

const bar = () => screen.getByText(/pseudonyms restored to original data/).parentElement as HTMLElement;

describe("DeanonymizeResultView", () => {
  it("shows a text restore: count, copy, .txt and start over; no file button, no notes", async () => {
    const onReset = show();
    expect(screen.getByText("2 pseudonyms restored to original data.")).toBeInTheDocument();
    expect(within(bar()).getAllByRole("button").map((b) => b.textContent)).toEqual(["Copy Result", ".txt", "Start over"]);
    expect(screen.queryByTestId("deanonymize-warnings")).toBeNull();
    expect(screen.queryByTestId("deanonymize-unmatched")).toBeNull();
    expect(screen.queryByText(/Restored exactly/)).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Start over" }));
    expect(onReset).toHaveBeenCalledTimes(1);
  });

  it("shows the count 0 in the same bar", () => {
    show({ replacementsMade: 0 });
    expect(screen.getByText("0 pseudonyms restored to original data.")).toBeInTheDocument();
  });

  it("marks the placeholders of the input only", () => {
    show();
    const marks = screen.getByTestId("deanonymize-input-pane").querySelectorAll("mark");
    expect([...marks].map((m) => m.textContent)).toEqual(["[PERSON_1]", "[EMAIL_2]"]);
    expect(screen.getByTestId("deanonymize-restored-pane").querySelector("mark")).toBeNull();
    expect(screen.getByText("Input (with pseudonyms)")).toBeInTheDocument();
    expect(screen.getByText("Restored (original data)")).toBeInTheDocument();
  });

  it("shows an empty input as an empty pane", () => {
    show({ inputText: "" });
    expect(screen.getByTestId("deanonymize-input-pane")).toBeEmptyDOMElement();
  });

  it("offers the restored file in its format and saves it through the save bridge", async () => {
    vi.mocked(saveBase64File).mockResolvedValueOnce(SAVED).mockResolvedValueOnce(CANCELLED).mockResolvedValueOnce(FAILED);
    show({ fileDownload: DOCX, warnings: [] });
    const button = screen.getByRole("button", { name: "Restored .docx" });
    await userEvent.click(button);
    expect(saveBase64File).toHaveBeenCalledWith(DOCX.file_base64, DOCX.mime_type, "answer_restored.docx");
    expect(fakeToast.calls).toEqual([{ kind: "success", text: "Saved restored file", options: {} }]);
    // Cancelled: silent. Failed: the bridge has already said so.
    await userEvent.click(button);
    await userEvent.click(button);
    expect(fakeToast.calls).toHaveLength(1);
    expect(screen.queryByTestId("deanonymize-warnings")).toBeNull();
  });

  it("saves the restored text as restored_text.txt, also after a file restore", async () => {
    vi.mocked(saveTextFile).mockResolvedValue(SAVED);
    show({ fileDownload: DOCX });
    await userEvent.click(screen.getByRole("button", { name: ".txt" }));
    expect(saveTextFile).toHaveBeenCalledWith("Anna wrote to anna@example.org", "restored_text.txt");
    expect(fakeToast.calls.map((c) => c.text)).toEqual(["Saved restored file"]);
  });

  it("copies the restored text and says whether the clipboard took it", async () => {
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValueOnce(new Error("denied"));
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    show();
    await userEvent.click(screen.getByRole("button", { name: "Copy Result" }));
    await userEvent.click(screen.getByRole("button", { name: "Copy Result" }));
    expect(writeText).toHaveBeenCalledWith("Anna wrote to anna@example.org");
    expect(fakeToast.calls.map((c) => [c.kind, c.text])).toEqual([
      ["success", "Copied to clipboard"],
      ["error", "Failed to copy to clipboard"],
    ]);
  });

  it("shows the warnings of a file restore in order; without a file only .txt saves", () => {
    show({
      warnings: [
        { code: "PDF_DOWNGRADED_TO_TXT", message: "downgraded" },
        { code: "EMAIL_RESTORE_NO_MARKER", message: "a" },
        { code: "EMAIL_RESTORE_ORIGINAL_UNAVAILABLE", message: "b" },
        { code: "FUTURE_NOTE", message: "A note the frontend does not know." },
      ],
    });
    const lines = within(screen.getByTestId("deanonymize-warnings")).getAllByRole("paragraph");
    const emailLine =
      "The original email couldn't be found on this machine, so the original attachments were not re-attached. The restored text is complete.";
    expect(lines.map((l) => l.textContent)).toEqual([
      "A PDF's layout can't be preserved when restoring originals (they're longer than the placeholders), so the restored text is provided as .txt instead.",
      emailLine,
      emailLine,
      "A note the frontend does not know.",
    ]);
    expect(screen.queryByRole("button", { name: /^Restored \./ })).toBeNull();
    expect(screen.getByRole("button", { name: ".txt" })).toBeInTheDocument();
  });

  it.each([
    [["[PERSON_9]"], "1 unmatched placeholder", "[PERSON_9]: not found in the mapping."],
    [["[PERSON_9]", "[EMAIL_4]"], "2 unmatched placeholders", "[PERSON_9], [EMAIL_4]: not found in the mapping."],
  ])("lists unmatched placeholders %j", (unmatched, heading, detail) => {
    show({ unmatchedPlaceholders: unmatched });
    const box = within(screen.getByTestId("deanonymize-unmatched"));
    expect(box.getByText(heading)).toBeInTheDocument();
    expect(box.getByText(detail)).toBeInTheDocument();
  });

  it("notes an exact restore", () => {
    show({ exactRestore: true });
    expect(
      screen.getByText("Restored exactly from your reviewed document. Every mention was put back in its original wording."),
    ).toBeInTheDocument();
  });
});
