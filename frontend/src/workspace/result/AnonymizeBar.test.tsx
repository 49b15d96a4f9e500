import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ALL_PII_TYPES } from "../../domain/piiTypes";
import "../../i18n/i18n";
import { useDetectionStore, type WorkspaceDetection } from "../../stores/detectionStore";
import { restoreWorkspaceStoresAfterEach } from "../../test/workspaceStores";
import { AnonymizeBar } from "./AnonymizeBar";
import { AnonymizedResultView } from "./AnonymizedResultView";

restoreWorkspaceStoresAfterEach();
afterEach(cleanup);

function finding(id: string, status: string, confidence = 0.9): WorkspaceDetection {
  return { id, start: 0, end: 4, original_start: 0, original_end: 4, text: "Anna", pii_type: "PERSON", confidence, source: "ner", status } as WorkspaceDetection;
}

function bar(detections: WorkspaceDetection[], isAnonymizing = false, onAnonymize = vi.fn()) {
  useDetectionStore.setState({ detections, enabledTypes: [...ALL_PII_TYPES], confidenceThreshold: 0.5, disabledLabels: [] });
  render(<AnonymizeBar isAnonymizing={isAnonymizing} onAnonymize={onAnonymize} />);
  return onAnonymize;
}

describe("AnonymizeBar", () => {
  it.each([
    [[finding("1", "confirmed"), finding("2", "pending"), finding("3", "rejected")], "2 PII detections ready (1 confirmed, 1 pending) · 1 rejected"],
    [[finding("1", "pending"), finding("2", "pending")], "2 PII detections ready"],
    [[finding("1", "pending", 0.2)], "0 PII detections ready"],
  ])("%#: %s", (detections, text) => {
    bar(detections);
    expect(screen.getByTestId("anonymize-counts")).toHaveTextContent(new RegExp(`^${text.replace(/[()]/g, "\\$&")}$`));
  });

  it("anonymizes only when something is ready, and shows the working state without a button", () => {
    const onAnonymize = bar([finding("1", "pending", 0.2)]);
    expect(screen.getByRole("button", { name: "Anonymize" })).toBeDisabled();
    cleanup();
    bar([finding("1", "confirmed", 0.2)], false, onAnonymize);
    fireEvent.click(screen.getByRole("button", { name: "Anonymize" }));
    expect(onAnonymize).toHaveBeenCalledTimes(1);
    cleanup();
    bar([finding("1", "confirmed")], true);
    expect(screen.getByTestId("anonymize-bar")).toHaveTextContent("Anonymizing: replacing detected data with consistent placeholders…");
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("AnonymizedResultView", () => {
  function result(stats: { total_replacements: number; unique_entities: number } | null, handlers = { back: vi.fn(), clear: vi.fn() }) {
    render(
      <AnonymizedResultView
        anonymizedText={"Dear [PERSON_1],\n[person_1] [EMAIL_2]"}
        documentId="d1"
        filename="letter.txt"
        mimeType="text/plain"
        stats={stats ? { ...stats, pii_types_found: [] } : null}
        onBackToReview={handlers.back}
        onClear={handlers.clear}
      />,
    );
    return handlers;
  }

  it("shows the counts, picks out the placeholders and offers the ways back", () => {
    const { back, clear } = result({ total_replacements: 1, unique_entities: 2 });
    expect(screen.getByTestId("result-stats")).toHaveTextContent("· 1 replacement · 2 unique entities");
    const text = screen.getByTestId("anonymized-text");
    expect(text.textContent).toBe("Dear [PERSON_1],\n[person_1] [EMAIL_2]");
    expect([...text.querySelectorAll("mark")].map((m) => m.textContent)).toEqual(["[PERSON_1]", "[EMAIL_2]"]);
    fireEvent.click(screen.getByRole("button", { name: "Edit Detections" }));
    fireEvent.click(screen.getByRole("button", { name: "New" }));
    expect([back.mock.calls.length, clear.mock.calls.length]).toEqual([1, 1]);
  });

  it("without stats the header says only Anonymized", () => {
    result(null);
    expect(screen.queryByTestId("result-stats")).toBeNull();
    expect(screen.getByText("Anonymized")).toBeInTheDocument();
  });
});
