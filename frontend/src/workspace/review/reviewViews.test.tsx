import * as Tooltip from "@radix-ui/react-tooltip";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactElement } from "react";
import { i18n } from "../../i18n/i18n";
import { useDetectionStore, type WorkspaceDetection } from "../../stores/detectionStore";
import { layOutLines } from "../../test/layOutLines";
import { provideRadixPageApis } from "../../test/radixInJsdom";
import { restoreWorkspaceStoresAfterEach } from "../../test/workspaceStores";
import { DocumentBody } from "../text/DocumentBody";
import { ManualMarkPopup } from "./ManualMarkPopup";
import { ReviewPanel } from "./panel/ReviewPanel";
import { AcceptMenu } from "./toolbar/AcceptMenu";
import { ReviewToolbar } from "./toolbar/ReviewToolbar";
import { SensitivitySlider } from "./toolbar/SensitivitySlider";

restoreWorkspaceStoresAfterEach();
afterEach(cleanup);

beforeAll(provideRadixPageApis);

function show(element: ReactElement) {
  return render(<Tooltip.Provider>{element}</Tooltip.Provider>);
}

function finding(id: string, extra: Partial<WorkspaceDetection> = {}): WorkspaceDetection {
  return { id, start: 0, end: 4, text: "Anna", pii_type: "PERSON", confidence: 0.9, source: "ner", status: "pending", cluster_id: null, ...extra };
}

describe("AcceptMenu", () => {
  const handlers = () => ({
    onConfirmAll: vi.fn(),
    onConfirmHighConfidence: vi.fn(),
    onConfirmAboveThreshold: vi.fn(),
    onResetAll: vi.fn(),
  });

  async function entries(pendingCount: number, totalCount: number): Promise<string[]> {
    show(<AcceptMenu {...handlers()} currentThreshold={0.55} pendingCount={pendingCount} totalCount={totalCount} disabled={false} />);
    await userEvent.click(screen.getByRole("button", { name: "Accept" }));
    return screen.getAllByRole("menuitem").map((item) => item.textContent ?? "");
  }

  it.each([
    [3, 3, ["Accept all (3)", "Accept high confidence (≥70%)", "Accept all above threshold (≥55%)"]],
    [0, 2, ["Reset to Pending"]],
    [1, 2, ["Accept all (1)", "Accept high confidence (≥70%)", "Accept all above threshold (≥55%)", "Reset to Pending"]],
  ])("%i pending of %i offers %j", async (pending, total, expected) => {
    expect(await entries(pending, total)).toEqual(expected);
  });

  it("is disabled without findings and while a bulk action runs", () => {
    const { rerender } = show(<AcceptMenu {...handlers()} currentThreshold={0.5} pendingCount={0} totalCount={0} disabled={false} />);
    expect(screen.getByRole("button", { name: "Accept" })).toBeDisabled();
    rerender(
      <Tooltip.Provider>
        <AcceptMenu {...handlers()} currentThreshold={0.5} pendingCount={2} totalCount={2} disabled />
      </Tooltip.Provider>,
    );
    expect(screen.getByRole("button", { name: "Accept" })).toBeDisabled();
  });
});

describe("ReviewToolbar", () => {
  afterEach(() => i18n.changeLanguage("en"));

  it.each([
    ["en", 17, 1234, "17 PII detections found in 1.2s"],
    ["en", 1, 1000, "1 PII detection found in 1.0s"],
    ["de", 17, 1234, "17 PII-Erkennungen in 1,2s gefunden"],
    ["de", 1, 50, "1 PII-Erkennung gefunden"],
  ] as const)("in %s, %i findings after %i ms read %j", async (language, count, durationMs, text) => {
    await i18n.changeLanguage(language);
    const detections = Array.from({ length: count }, (_, i) => finding(`d${i}`));
    useDetectionStore.setState({ detections, isDetecting: false, stage: "complete", durationMs });
    show(<ReviewToolbar />);
    expect(screen.getByTestId("review-toolbar").querySelector(".tavrin-toolbar__status")).toHaveTextContent(text);
  });
});

describe("SensitivitySlider", () => {
  it.each([
    [0.7, "Strict (70%)"],
    [0.65, "Balanced (65%)"],
    [0.4, "Balanced (40%)"],
    [0.35, "Aggressive (35%)"],
  ])("%f reads %s", (value, text) => {
    show(<SensitivitySlider value={value} onChange={() => {}} />);
    expect(screen.getByTestId("sensitivity-text")).toHaveTextContent(text);
  });
});

describe("ReviewPanel", () => {
  /** The panel over the findings of a complete run, with the threshold at 0.5 and PERSON and EMAIL on. */
  function panel({ detections }: { detections: WorkspaceDetection[] }) {
    const handlers = {
      onScrollTo: vi.fn(),
      onConfirm: vi.fn(),
      onReject: vi.fn(),
      onConfirmCluster: vi.fn(),
      onRejectCluster: vi.fn(),
      onPromote: vi.fn(),
      onReclassify: vi.fn(),
    };
    useDetectionStore.setState({ detections, stage: "complete", isDetecting: false, confidenceThreshold: 0.5, enabledTypes: ["PERSON", "EMAIL"] });
    show(<ReviewPanel activeDetectionId={null} handlers={handlers} />);
    return handlers;
  }

  it("says when nothing was found, and when the filters hide everything", () => {
    panel({ detections: [] });
    expect(screen.getByTestId("review-empty")).toHaveTextContent("No personal data found.");
    cleanup();
    panel({ detections: [finding("a", { pii_type: "PHONE" })] });
    expect(screen.getByTestId("review-filter-hint")).toHaveTextContent("No detections match the current filters.");
  });

  it("shows a cluster with its longest text, highest confidence and count; its actions get every occurrence", async () => {
    const members = [
      finding("a", { start: 30, text: "Anna", confidence: 0.7, cluster_id: "k" }),
      finding("b", { start: 10, text: "Anna Berg", confidence: 0.95, cluster_id: "k" }),
      finding("c", { start: 50, text: "A. Berg", confidence: 0.8, cluster_id: "k", status: "confirmed" }),
    ];
    const handlers = panel({ detections: members });
    const card = screen.getByTestId("cluster-card");
    expect(card).toHaveTextContent("Anna Berg");
    expect(card).toHaveTextContent("95%");
    expect(card).toHaveTextContent("×3");
    expect(screen.getByTestId("review-visible-count")).toHaveTextContent("1 item visible");
    await userEvent.click(within(card).getByRole("button", { name: "Confirm all occurrences" }));
    expect(handlers.onConfirmCluster).toHaveBeenCalledWith([members[1], members[0], members[2]]);
    expect(handlers.onScrollTo).not.toHaveBeenCalled();
    await userEvent.click(within(card).getByRole("button", { name: /Anna Berg/ }));
    expect([...card.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["1.Anna Berg", "2.Anna", "3.A. Berg"]);
  });

  it("says in words which findings and entities were rejected, and offers a rejected finding back", async () => {
    const handlers = panel({
      detections: [
        finding("alone", { start: 0, text: "Anna", status: "rejected" }),
        finding("kept", { start: 5, text: "Berta", status: "confirmed" }),
        finding("m1", { start: 10, text: "Carl", cluster_id: "c", status: "rejected" }),
        finding("m2", { start: 20, text: "Carl", cluster_id: "c", status: "rejected" }),
        finding("n1", { start: 30, text: "Dora", cluster_id: "d", status: "rejected" }),
        finding("n2", { start: 40, text: "Dora", cluster_id: "d" }),
      ],
    });
    const cards = screen.getAllByTestId(/^(detection|cluster)-card$/);
    const shown = (card: HTMLElement) => [card.querySelector(".tavrin-card__text")!.textContent, within(card).queryByText("Rejected") !== null];
    expect(cards.map(shown)).toEqual([
      ["Anna", true],
      ["Berta", false],
      ["Carl", true],
      ["Dora", false],
    ]);
    await userEvent.click(within(cards[0]!).getByRole("button", { name: "Restore" }));
    expect(handlers.onConfirm).toHaveBeenCalledWith(expect.objectContaining({ id: "alone" }));
  });

  it("names its findings with a heading below the page's, and possible PII one level below that", () => {
    panel({ detections: [finding("low", { confidence: 0.45 })] });
    expect(screen.getAllByRole("heading").map((heading) => [heading.tagName, heading.textContent])).toEqual([
      ["H2", "Detections"],
      ["H3", "Possible PII"],
    ]);
  });

  it("lists low pending findings as possible PII with a promote button", async () => {
    const low = finding("low", { confidence: 0.45 });
    const handlers = panel({ detections: [low] });
    expect(screen.getByTestId("possible-pii")).toHaveTextContent("Anna");
    await userEvent.click(screen.getByRole("button", { name: "Promote to detection" }));
    expect(handlers.onPromote).toHaveBeenCalledWith(low);
  });
});

describe("finding popover", () => {
  beforeEach(layOutLines);

  function body(detection: WorkspaceDetection, handlers: { onConfirm?: () => void; onReclassify?: () => void } = {}) {
    show(
      <DocumentBody
        text="Anna wrote"
        detections={[detection]}
        viewMode="original"
        selectedDetectionId={null}
        onDetectionClick={() => {}}
        onConfirm={handlers.onConfirm}
        onReclassify={handlers.onReclassify}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: /^PERSON: Anna/ }));
    return screen.getByTestId("detection-popover");
  }

  it("offers confirm, reject and reclassify for a stored finding", async () => {
    const onConfirm = vi.fn();
    const popover = body(finding("stored"), { onConfirm });
    expect(within(popover).getByRole("button", { name: "Reclassify" })).toBeEnabled();
    await userEvent.click(within(popover).getByRole("button", { name: "Confirm" }));
    expect(onConfirm).toHaveBeenCalledWith(expect.objectContaining({ id: "stored" }));
    expect(screen.queryByTestId("detection-popover")).toBeNull();
  });

  it("keeps a finding streamed during the run from being changed", () => {
    const popover = body(finding("local-7"));
    for (const name of ["Confirm", "Reject", "Reclassify"]) expect(within(popover).getByRole("button", { name })).toBeDisabled();
  });
});

describe("ManualMarkPopup", () => {
  const selection = { start: 4, end: 9, text: "Lindq", anchorX: 100, anchorY: 100 };

  it("sends a type without a label, and a custom label as OTHER with the label", async () => {
    const onMark = vi.fn();
    show(<ManualMarkPopup selection={selection} onMark={onMark} onDismiss={() => {}} customLabels={["CLIENT"]} />);
    await userEvent.click(screen.getByRole("button", { name: "Mark as PII" }));
    expect(onMark).toHaveBeenLastCalledWith(4, 9, "Lindq", "PERSON");
    await userEvent.click(screen.getByTestId("manual-mark-type"));
    await userEvent.click(await screen.findByRole("option", { name: "CLIENT" }));
    await userEvent.click(screen.getByRole("button", { name: "Mark as PII" }));
    expect(onMark).toHaveBeenLastCalledWith(4, 9, "Lindq", "OTHER", "CLIENT");
  });

  it("a press outside dismisses only after the first moments; a press in the type list does not", async () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    show(<ManualMarkPopup selection={selection} onMark={() => {}} onDismiss={onDismiss} />);
    fireEvent.mouseDown(document.body);
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(100));
    const list = document.createElement("div");
    list.setAttribute("role", "listbox");
    document.body.append(list);
    fireEvent.mouseDown(list);
    expect(onDismiss).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.body);
    expect(onDismiss).toHaveBeenCalledTimes(1);
    list.remove();
    vi.useRealTimers();
  });
});
