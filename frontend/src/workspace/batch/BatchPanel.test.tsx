import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { BatchItem, Project } from "../../api";
import "../../i18n/i18n";
import { i18n } from "../../i18n/i18n";
import { useBatchStore } from "../../stores/batchStore";
import { useDocumentStore } from "../../stores/documentStore";
import { useProjectStore } from "../../stores/projectStore";
import { installFakeBatchBackend } from "../../test/fakeBatchBackend";
import { restoreWorkspaceStoresAfterEach } from "../../test/workspaceStores";
import { BatchPanel } from "./BatchPanel";

restoreWorkspaceStoresAfterEach();
const initialBatchState = useBatchStore.getState();
afterEach(() => {
  cleanup();
  useBatchStore.setState(initialBatchState, true);
});

const t = (key: string, values?: Record<string, unknown>): string => String(i18n.t(key as never, values as never));
const item = (position: number, status: BatchItem["status"], more: Partial<BatchItem> = {}): BatchItem => ({
  id: `i${position}`,
  position,
  filename: `file${position}.txt`,
  status,
  error_code: null,
  ...more,
});
const project: Project = { id: "p1", name: "P", has_mapping: false, document_count: 0, mapping_destroyed_at: null };

describe("BatchPanel", () => {
  it("sums up a finished batch with the skipped files and their reasons", () => {
    const loadDocument = vi.fn(async () => {});
    useDocumentStore.setState({ loadDocument });
    useBatchStore.setState({
      phase: "completed",
      batchId: "b",
      items: [
        item(0, "failed", { error_code: "PASSWORD_PROTECTED" }),
        item(1, "detected", { document_id: "d1" }),
        item(2, "failed", { error_code: "HTTP_500" }),
        item(3, "failed"),
        item(4, "detected", { document_id: "d4" }),
      ],
    });
    render(<BatchPanel />);

    expect(screen.getByTestId("batch-panel")).toHaveAttribute("data-phase", "completed");
    expect(screen.getByTestId("batch-status")).toHaveTextContent(t("batch.completed", { done: 2, total: 5, count: 5 }));
    const skipped = screen.getByTestId("batch-skipped");
    expect(within(skipped).getByText(t("batch.skipped", { count: 3 }))).toBeInTheDocument();
    expect(within(skipped).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      `file0.txt — ${t("batch.errors.PASSWORD_PROTECTED")}`,
      "file2.txt — HTTP_500",
      `file3.txt — ${t("batch.errors.UNKNOWN")}`,
    ]);
    expect(screen.queryByTestId("batch-cancel")).toBeNull();
    expect(screen.getByTestId("batch-dismiss")).toHaveAccessibleName(t("batch.dismiss"));

    fireEvent.click(screen.getByRole("button", { name: t("batch.openFirst") }));
    expect(loadDocument).toHaveBeenCalledWith("d1");
  });

  it("shows progress, the current file and the stop button while active", () => {
    const cancel = vi.fn();
    useBatchStore.setState({ phase: "uploading", items: [item(0, "uploaded"), item(1, "queued"), item(2, "queued")], currentIndex: 1, cancel });
    render(<BatchPanel />);
    expect(screen.getByTestId("batch-status")).toHaveTextContent(t("batch.uploading", { done: 1, total: 3 }));
    expect(screen.getByTestId("batch-current")).toHaveTextContent("file1.txt");
    expect(screen.getByText(t("batch.cancelHint"))).toBeInTheDocument();
    expect(screen.queryByTestId("batch-dismiss")).toBeNull();
    fireEvent.click(screen.getByTestId("batch-cancel"));
    expect(cancel).toHaveBeenCalled();

    act(() => useBatchStore.setState({ phase: "detecting", cancelRequested: true, items: [item(0, "detected"), item(1, "detecting")] }));
    expect(screen.getByTestId("batch-status")).toHaveTextContent(t("batch.detecting", { done: 1, total: 2, count: 2 }));
    expect(screen.getByText(t("batch.cancelling"))).toBeInTheDocument();
    expect(screen.queryByTestId("batch-cancel")).toBeNull();
  });

  it.each([
    ["preflight", "batch.haltPreflight"],
    ["network", "batch.haltNetwork"],
    ["key_recovery", "batch.haltKeyRecovery"],
    ["credential_store", "apiErrors.CREDENTIAL_STORE_UNAVAILABLE"],
    ["unknown", "batch.haltUnknown"],
  ] as const)("names the halt reason %s", (reason, key) => {
    useBatchStore.setState({ phase: "halted", haltReason: reason });
    render(<BatchPanel />);
    expect(screen.getByTestId("batch-status")).toHaveTextContent(t("batch.haltedSummary", { done: 0, total: 0, count: 0 }));
    expect(screen.getByTestId("batch-halt-reason")).toHaveTextContent(t(key));
  });

  it("offers a running batch of the current project; Discard deletes it for good", async () => {
    const backend = installFakeBatchBackend();
    backend.seed({
      id: "old",
      project_id: "p1",
      status: "running",
      items: [item(0, "uploaded", { document_id: "d0" }), item(1, "uploaded", { document_id: "d1" }), item(2, "queued")],
    });
    useProjectStore.setState({ currentProject: project });
    render(<BatchPanel />);

    const bar = await screen.findByTestId("batch-resume");
    expect(bar).toHaveTextContent(t("batch.resumePrompt", { count: 2 }));
    const queries = () => backend.calls().filter((c) => c.startsWith("GET /batches?"));
    // Back in the idle phase the panel asks again, and finds nothing.
    await act(async () => {
      fireEvent.click(within(bar).getByRole("button", { name: t("batch.discard") }));
      await vi.waitFor(() => expect(queries()).toHaveLength(2));
    });
    expect(backend.batch("old")).toBeUndefined();
    expect(useBatchStore.getState()).toMatchObject({ phase: "idle", batchId: null, resumable: null });
    expect(screen.queryByTestId("batch-resume")).toBeNull();
  });

  it("Continue resumes the offered batch with the workspace's runner", async () => {
    const batch = { id: "old", project_id: "p1", status: "running" as const, items: [item(0, "uploaded", { document_id: "d0" })] };
    const resume = vi.fn(async () => {});
    useBatchStore.setState({ resumable: batch, resume, checkResumable: vi.fn(async () => {}) });
    render(<BatchPanel />);
    fireEvent.click(screen.getByRole("button", { name: t("batch.resume") }));
    expect(resume).toHaveBeenCalledWith(batch, expect.objectContaining({ startDetection: expect.any(Function) }));
  });
});
