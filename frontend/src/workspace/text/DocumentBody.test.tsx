import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useDetectionStore, type WorkspaceDetection } from "../../stores/detectionStore";
import { LINE_HEIGHT, layOutLines } from "../../test/layOutLines";
import { restoreWorkspaceStoresAfterEach } from "../../test/workspaceStores";
import { markAccessibleName } from "./DetectionMark";
import { DocumentBody, type DocumentBodyProps } from "./DocumentBody";

restoreWorkspaceStoresAfterEach();

beforeEach(layOutLines);
afterEach(() => {
  cleanup();
  window.getSelection()?.removeAllRanges();
  vi.unstubAllGlobals();
});

function scrollBodyTo(top: number) {
  act(() => screen.getByTestId("document-body").scrollTo({ top }));
}

/** A text of numbered lines. */
function numberedLines(count: number): string {
  return Array.from({ length: count }, (_, i) => `line ${i}`).join("\n");
}

function finding(id: string, start: number, end: number, text: string, changes: Partial<WorkspaceDetection> = {}): WorkspaceDetection {
  return { id, start, end, text, pii_type: "PERSON", confidence: 0.9, source: "ner", status: "pending", ...changes };
}

const TEXT = "Anna Berg wrote\n\nto bob@example.org today";
const ANNA = finding("d1", 0, 9, "Anna Berg");
const EMAIL = finding("d2", 20, 35, "bob@example.org", { pii_type: "EMAIL", confidence: 0.97 });

function showBody(props: Partial<DocumentBodyProps> = {}) {
  const onDetectionClick = vi.fn();
  const view = render(
    <DocumentBody
      text={TEXT}
      detections={[EMAIL, ANNA]}
      viewMode="original"
      selectedDetectionId={null}
      onDetectionClick={onDetectionClick}
      {...props}
    />,
  );
  return { ...view, onDetectionClick };
}

const paragraphs = () => [...document.querySelectorAll<HTMLElement>("[data-paragraph-index]")];
const marks = () => [...document.querySelectorAll<HTMLElement>("mark")];

const drawnIndices = () => paragraphs().map((p) => Number(p.dataset.paragraphIndex));

describe("mark accessible names", () => {
  it.each([
    [{ pii_type: "EMAIL", text: "anna@example.org", confidence: 0.97 }, "EMAIL: anna@example.org (97% confidence)"],
    [{ pii_type: "PERSON", text: "Anna", confidence: 0.555 }, "PERSON: Anna (56% confidence)"],
    [{ pii_type: "IBAN", text: "DE89 3704", confidence: 1 }, "IBAN: DE89 3704 (100% confidence)"],
    [{ pii_type: "DATE", text: "1.2.", confidence: 0.004 }, "DATE: 1.2. (0% confidence)"],
  ] as const)("%j", (detection, name) => {
    expect(markAccessibleName(detection)).toBe(name);
  });
});

describe("DocumentBody", () => {
  it("draws only the lines near the visible area, each with its marks, and follows the scrolling", () => {
    const text = numberedLines(300);
    const near = text.indexOf("line 10\n");
    const far = text.indexOf("line 200");
    showBody({ text, detections: [finding("near", near, near + 4, "line"), finding("far", far, far + 4, "line")] });
    // Four lines in view below the top padding, and twenty beyond.
    expect(drawnIndices()).toEqual(Array.from({ length: 24 }, (_, i) => i));
    expect(marks().map((m) => m.dataset.detectionId)).toEqual(["near"]);
    // The list is as high as all lines together, drawn or not.
    const list = screen.getByTestId("document-body").querySelector<HTMLElement>(".tavrin-document-body__lines")!;
    expect(Number.parseFloat(list.style.height)).toBeGreaterThan(300 * LINE_HEIGHT);

    // The lines not drawn yet count with their estimated height until drawn.
    scrollBodyTo(24 + 180 * 22.4);
    expect(drawnIndices()).toContain(200);
    expect(drawnIndices()).not.toContain(10);
    expect(drawnIndices().length).toBeLessThan(50);
    expect(marks().map((m) => m.dataset.detectionId)).toEqual(["far"]);
    // Each drawn line holds exactly its own characters.
    expect(paragraphs().find((p) => p.dataset.paragraphIndex === "200")?.textContent).toBe("line 200");
  });

  it("draws the first screen's lines with their marks before the column is measured, and keeps them when the lines are placed", () => {
    const reports: (() => void)[] = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(report: () => void) {
          reports.push(report);
        }
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
    const text = numberedLines(300);
    const near = text.indexOf("line 10\n");
    showBody({ text, detections: [finding("near", near, near + 4, "line")] });
    const firstScreen = Math.ceil(window.innerHeight / 22.4);
    expect(drawnIndices()).toEqual(Array.from({ length: firstScreen }, (_, i) => i));
    expect(paragraphs()[10]!.textContent).toBe("line 10");
    const mark = marks()[0]!;
    expect(mark.dataset).toMatchObject({ detectionId: "near", piiType: "PERSON" });
    const firstLine = paragraphs()[0]!;

    // The first report measures the column: the lines near the view are placed, the same elements kept.
    act(() => reports.forEach((report) => report()));
    expect(drawnIndices()).toEqual(Array.from({ length: 24 }, (_, i) => i));
    expect(paragraphs()[0]).toBe(firstLine);
    expect(marks()[0]).toBe(mark);
    const list = screen.getByTestId("document-body").querySelector<HTMLElement>(".tavrin-document-body__lines")!;
    expect(Number.parseFloat(list.style.height)).toBeGreaterThan(300 * LINE_HEIGHT);
  });

  it("keeps the line a selection started in drawn while it scrolls away", async () => {
    showBody({ text: numberedLines(300), detections: [] });
    const first = paragraphs()[0]!.firstChild!;
    act(() => {
      window.getSelection()!.setBaseAndExtent(first, 0, first, 4);
      document.dispatchEvent(new Event("selectionchange"));
    });
    scrollBodyTo(24 + 150 * 22.4);
    await vi.waitFor(() => expect(drawnIndices()).toContain(150));
    expect(drawnIndices()[0]).toBe(0);
    expect(drawnIndices()[1]).toBeGreaterThan(100);
    expect(paragraphs()[0]!.firstChild).toBe(first);
  });

  it("gives each mark its role, focus, name and data attributes", () => {
    const labelled = finding("d3", 10, 15, "wrote", { pii_type: "OTHER", metadata_json: '{"custom_label":"CLIENT"}' });
    showBody({ detections: [ANNA, labelled, { ...EMAIL, pii_type: "OTHER", status: "confirmed" }] });
    const [anna, client, other] = marks();
    expect(anna).toHaveAttribute("role", "button");
    expect(anna).toHaveAttribute("tabindex", "0");
    expect(anna).toHaveClass("tavrin-highlight");
    expect(anna!.dataset).toMatchObject({ piiType: "PERSON", piiConfidence: "0.9", piiStatus: "pending", detectionId: "d1" });
    expect(anna).not.toHaveAttribute("data-custom-label");
    expect(client).toHaveAttribute("data-custom-label", "CLIENT");
    expect(other).not.toHaveAttribute("data-custom-label");
    expect(other).toHaveAttribute("data-pii-status", "confirmed");
  });

  it("draws late marks with the classes the filters gave the marks drawn before", async () => {
    const text = `Anna Berg wrote\n${numberedLines(200)}\nto bob@example.org today`;
    const email = text.indexOf("bob@");
    showBody({ text, detections: [ANNA, { ...EMAIL, start: email, end: email + 15 }] });
    const anna = marks()[0]!;
    const textNodesBefore = paragraphs().map((p) => p.firstChild);
    const mutations: MutationRecord[] = [];
    const watcher = new MutationObserver((records) => mutations.push(...records));
    watcher.observe(screen.getByTestId("document-body"), { childList: true, subtree: true, characterData: true });

    await act(async () => {
      useDetectionStore.getState().setConfidenceThreshold(0.98);
      useDetectionStore.getState().togglePiiType("PERSON");
      await new Promise((resolve) => requestAnimationFrame(resolve));
    });
    // Classes changed in place: the same element, no line redrawn.
    expect(marks()[0]).toBe(anna);
    expect(anna).toHaveClass("hidden-by-threshold", "hidden-by-type");
    expect(mutations).toEqual([]);
    expect(paragraphs().map((p) => p.firstChild)).toEqual(textNodesBefore);
    watcher.disconnect();

    scrollBodyTo(24 + 200 * LINE_HEIGHT);
    const late = marks().find((m) => m.dataset.detectionId === "d2")!;
    expect(late.className).toBe("tavrin-highlight hidden-by-threshold");
  });

  it("clips overlapping findings and cuts one that crosses a line feed", () => {
    const across = finding("x", 12, 19, "ote\n\nto", { pii_type: "DATE" });
    showBody({ detections: [ANNA, finding("inner", 2, 5, "na "), across] });
    expect(marks().map((m) => [m.dataset.detectionId, m.textContent])).toEqual([
      ["d1", "Anna Berg"],
      ["x", "ote"],
      ["x", "to"],
    ]);
  });

  it("reports a click, Enter or Space on a mark with the finding and the element, and keeps it from the lines", () => {
    const onLineClick = vi.fn();
    const onDetectionClick = vi.fn();
    render(
      <div onClick={onLineClick}>
        <DocumentBody text={TEXT} detections={[ANNA]} viewMode="original" selectedDetectionId={null} onDetectionClick={onDetectionClick} />
      </div>,
    );
    const anna = marks()[0]!;
    fireEvent.click(anna);
    fireEvent.keyDown(anna, { key: "Enter" });
    fireEvent.keyDown(anna, { key: " " });
    fireEvent.keyDown(anna, { key: "a" });
    expect(onDetectionClick.mock.calls).toEqual([
      [ANNA, anna],
      [ANNA, anna],
      [ANNA, anna],
    ]);
    expect(onLineClick).not.toHaveBeenCalled();
  });

  it("rings the selected finding and scrolls it, or its far line, into the middle", async () => {
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    const text = `Anna Berg wrote\n${numberedLines(200)}\nto bob@example.org today`;
    const email = text.indexOf("bob@");
    const detections = [{ ...EMAIL, start: email, end: email + 15 }, ANNA];
    const select = (id: string) => <DocumentBody text={text} detections={detections} viewMode="original" selectedDetectionId={id} onDetectionClick={vi.fn()} />;
    const view = render(<DocumentBody text={text} detections={detections} viewMode="original" selectedDetectionId={null} onDetectionClick={vi.fn()} />);
    view.rerender(select("d1"));
    expect(marks()[0]).toHaveClass("tavrin-highlight--selected");
    expect(scrolled).toEqual([marks()[0]]);

    // The far line is scrolled to, drawn, and its mark rings.
    view.rerender(select("d2"));
    await vi.waitFor(() => expect(marks().map((m) => m.dataset.detectionId)).toContain("d2"));
    expect(drawnIndices()).toContain(201);
    expect(marks().find((m) => m.dataset.detectionId === "d2")).toHaveClass("tavrin-highlight--selected");
    expect(scrolled).toHaveLength(1);
  });

  it("scrolls the current search match's far line into view and selects the match", async () => {
    const text = numberedLines(300);
    const start = text.indexOf("line 275");
    // The test page has no highlight registry, so the current match is selected.
    showBody({ text, detections: [], searchMatches: [{ start, end: start + 8 }], searchEnabled: true });
    await vi.waitFor(() => expect(window.getSelection()?.toString()).toBe("line 275"));
    expect(drawnIndices()).toContain(275);
  });

  it("paints the search matches of the drawn lines, and follows them", async () => {
    const registry = new Map<string, Set<Range>>();
    vi.stubGlobal("CSS", { highlights: registry });
    vi.stubGlobal("Highlight", class extends Set<Range> {});
    const text = numberedLines(300);
    const matches = [...text.matchAll(/line/g)].map((m) => ({ start: m.index, end: m.index + 4 }));
    showBody({ text, detections: [], searchMatches: matches, searchEnabled: true });
    const painted = () => [...(registry.get("tavrin-search") ?? [])].map((range) => Number(range.startContainer.parentElement?.dataset.paragraphIndex));

    // Every drawn line's match but the current one (line 0).
    await vi.waitFor(() => expect(painted()).toEqual(drawnIndices().slice(1)));
    expect(registry.get("tavrin-search-current")?.size).toBe(1);
    scrollBodyTo(24 + 100 * 22.4);
    await vi.waitFor(() => expect(drawnIndices()).toContain(100));
    await vi.waitFor(() => expect(painted()).toEqual(drawnIndices()));
  });

  describe("text selection for a manual mark", () => {
    function select(startNode: Node, startOffset: number, endNode: Node, endOffset: number) {
      const range = document.createRange();
      range.setStart(startNode, startOffset);
      range.setEnd(endNode, endOffset);
      range.getBoundingClientRect = () => ({ left: 100, top: 50, width: 40, height: 10 }) as DOMRect;
      const selection = window.getSelection()!;
      selection.removeAllRanges();
      selection.addRange(range);
      fireEvent.mouseUp(screen.getByTestId("document-body"));
    }

    it("reports the chosen words without the blanks around them", () => {
      const onTextSelection = vi.fn();
      showBody({ onTextSelection, detections: [] });
      const first = paragraphs()[0]!.firstChild!;
      select(first, 4, first, 15);
      expect(onTextSelection).toHaveBeenCalledWith(5, 15, "Berg wrote", 120, 42);
    });

    it("counts offsets through marks and across lines, the line feeds included", () => {
      const onTextSelection = vi.fn();
      showBody({ onTextSelection });
      const annaText = marks()[0]!.firstChild!;
      const last = paragraphs()[2]!;
      select(annaText, 5, last.firstChild!, 2);
      expect(onTextSelection).toHaveBeenCalledWith(5, 19, "Berg wrote\n\nto", 120, 42);
    });

    it("proposes nothing in the preview, for blanks only, or outside the body", () => {
      const onTextSelection = vi.fn();
      const view = showBody({ onTextSelection, viewMode: "anonymized", detections: [] });
      const first = paragraphs()[0]!.firstChild!;
      select(first, 0, first, 4);
      view.rerender(
        <DocumentBody text={TEXT} detections={[]} viewMode="original" selectedDetectionId={null} onDetectionClick={vi.fn()} onTextSelection={onTextSelection} />,
      );
      select(paragraphs()[1]!.firstChild!, 0, paragraphs()[1]!.firstChild!, 1);
      const outside = document.body.appendChild(document.createElement("p"));
      outside.textContent = "elsewhere";
      select(outside.firstChild!, 0, outside.firstChild!, 4);
      expect(onTextSelection).not.toHaveBeenCalled();
      outside.remove();
    });
  });
});
