import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import "../../i18n/i18n";
import { i18n } from "../../i18n/i18n";
import { useBatchStore, type BatchDetectionRunner, type BatchSource } from "../../stores/batchStore";
import { useProjectStore } from "../../stores/projectStore";
import { installFakeHost, refuse, type FakeHost } from "../../test/fakeHost";
import { fakeToast } from "../../test/fakeToast";
import { restoreWorkspaceStoresAfterEach } from "../../test/workspaceStores";
import { BatchButton } from "./BatchButton";

vi.mock("sonner", async () => ({ toast: (await import("../../test/fakeToast")).fakeToast.toast }));

restoreWorkspaceStoresAfterEach();
const initialBatchState = useBatchStore.getState();
let host: FakeHost | null = null;
let start: ReturnType<typeof vi.fn<(sources: BatchSource[], projectId: string, runner: BatchDetectionRunner) => Promise<void>>>;

beforeEach(() => {
  start = vi.fn(async () => {});
  useBatchStore.setState({ start });
});

afterEach(() => {
  cleanup();
  host?.remove();
  host = null;
  fakeToast.reset();
  useBatchStore.setState(initialBatchState, true);
});

const FOLDER_REFUSAL = "the folder holds more than 200 documents; move a subset into its own folder";
const EXTENSIONS = ["txt", "csv", "rtf", "odt", "xlsx", "pdf", "docx", "eml", "msg"];

async function choose(entry: "batch-pick-files" | "batch-pick-folder") {
  const user = userEvent.setup();
  render(<BatchButton />);
  await user.click(screen.getByTestId("batch-button"));
  await user.click(await screen.findByTestId(entry));
  await act(async () => {});
}

describe("BatchButton in the host", () => {
  it("starts a batch of the picked paths in the current project", async () => {
    host = installFakeHost({
      pick_document_files: [
        { path: "/docs/a.txt", size_bytes: 3 },
        { path: "/docs/sub/b.pdf", size_bytes: 0 },
      ],
    });
    useProjectStore.setState({ currentProject: { id: "p7", name: "P", has_mapping: false, document_count: 0, mapping_destroyed_at: null } });
    await choose("batch-pick-files");

    expect(host.calls).toEqual([{ command: "pick_document_files", args: { extensions: EXTENSIONS } }]);
    const [sources, projectId] = start.mock.calls[0]!;
    expect(sources).toEqual([
      { kind: "path", path: "/docs/a.txt", filename: "a.txt", sizeBytes: 3 },
      { kind: "path", path: "/docs/sub/b.pdf", filename: "b.pdf", sizeBytes: 0 },
    ]);
    expect(projectId).toBe("p7");
  });

  it.each<[string, "batch-pick-files" | "batch-pick-folder", Record<string, unknown>, string[], string[]]>([
    ["a cancelled files dialog", "batch-pick-files", { pick_document_files: null }, [], []],
    ["a cancelled folder dialog", "batch-pick-folder", { pick_document_folder: null }, [], []],
    ["a folder without documents", "batch-pick-folder", { pick_document_folder: [] }, ["batch.nothingSelected"], []],
    ["a folder the host refuses", "batch-pick-folder", { pick_document_folder: refuse(FOLDER_REFUSAL) }, [], [FOLDER_REFUSAL]],
    ["a failed files dialog", "batch-pick-files", { pick_document_files: refuse("the file dialog failed") }, [], ["the file dialog failed"]],
  ])("%s starts nothing", async (_name, entry, answers, infos, errors) => {
    host = installFakeHost(answers);
    await choose(entry);
    expect(start).not.toHaveBeenCalled();
    expect(fakeToast.calls.filter((c) => c.kind === "info").map((c) => c.text)).toEqual(infos.map((key) => i18n.t(key as "batch.nothingSelected")));
    expect(fakeToast.calls.filter((c) => c.kind === "error").map((c) => c.text)).toEqual(errors);
  });

  it("starts the folder's documents in the default project when none is current", async () => {
    host = installFakeHost({ pick_document_folder: [{ path: "/f/a.txt", size_bytes: 1 }] });
    await choose("batch-pick-folder");
    expect(start.mock.calls[0]![1]).toBe("default");
  });

  it("is disabled while a batch is active", () => {
    useBatchStore.setState({ phase: "uploading" });
    render(<BatchButton />);
    expect(screen.getByTestId("batch-button")).toBeDisabled();
  });
});

describe("BatchButton in the browser", () => {
  it("offers folders only in the desktop app", async () => {
    await choose("batch-pick-folder");
    expect(start).not.toHaveBeenCalled();
    expect(fakeToast.calls.map((c) => [c.kind, c.text])).toEqual([["info", i18n.t("batch.folderDesktopOnly")]]);
  });

  it("takes the files of a multiple chooser", async () => {
    const click = vi.spyOn(HTMLInputElement.prototype, "click").mockImplementation(function (this: HTMLInputElement) {
      const chosen = [new File(["a"], "a.txt"), new File(["bb"], "b.csv")];
      Object.defineProperty(this, "files", { value: chosen });
      this.dispatchEvent(new Event("change"));
    });
    try {
      await choose("batch-pick-files");
      const input = click.mock.contexts[0] as HTMLInputElement;
      expect([input.multiple, input.accept]).toEqual([true, ".txt,.csv,.rtf,.odt,.xlsx,.pdf,.docx,.eml,.msg"]);
      const sources = start.mock.calls[0]![0];
      expect(sources.map((s) => (s.kind === "file" ? s.file.name : s.path))).toEqual(["a.txt", "b.csv"]);
    } finally {
      click.mockRestore();
    }
  });
});
