import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useDetectionStore, type WorkspaceDetection } from "../../stores/detectionStore";
import { FakeIntersectionObserver } from "../../test/fakeIntersectionObserver";
import { restoreWorkspaceStoresAfterEach } from "../../test/workspaceStores";
import { markAccessibleName } from "./DetectionMark";
import { DocumentBody, type DocumentBodyProps } from "./DocumentBody";

restoreWorkspaceStoresAfterEach();

beforeEach(() => FakeIntersectionObserver.install());
afterEach(cleanup);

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

/** Reports the lines near the view, after the blocks that hold them. */
function bringNear(...indices: number[]) {
  const lines = indices.map((i) => paragraphs()[i]!);
  act(() => {
    FakeIntersectionObserver.report([...new Set(lines.map((line) => line.parentElement!))], true);
    FakeIntersectionObserver.report(lines, true);
  });
}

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
  it("draws every line as plain text until it comes near the visible area", () => {
    showBody();
    expect(paragraphs().map((p) => p.textContent)).toEqual(["Anna Berg wrote", "\u00a0", "to bob@example.org today"]);
    expect(marks()).toEqual([]);
    const [lines, blocks] = FakeIntersectionObserver.live();
    for (const observer of [lines!, blocks!]) {
      expect(observer.options).toMatchObject({ rootMargin: "300% 0px", threshold: 0, root: screen.getByTestId("document-body") });
    }
    // The lines are watched once their block comes near.
    expect(blocks!.observed.size).toBe(1);
    expect(lines!.observed.size).toBe(0);

    bringNear(2);
    expect(marks().map((m) => m.getAttribute("aria-label"))).toEqual(["EMAIL: bob@example.org (97% confidence)"]);
    bringNear(0);
    expect(marks()).toHaveLength(2);
    // Each line still holds exactly its own characters.
    expect(paragraphs().map((p) => p.textContent)).toEqual(["Anna Berg wrote", "\u00a0", "to bob@example.org today"]);

    expect(lines!.observed.size).toBe(3);

    act(() => FakeIntersectionObserver.report([paragraphs()[2]!], false));
    expect(marks().map((m) => m.dataset.detectionId)).toEqual(["d1"]);
    // A block leaving the view takes its lines' marks with it.
    act(() => FakeIntersectionObserver.report([paragraphs()[0]!.parentElement!], false));
    expect(marks()).toEqual([]);
    expect(lines!.observed.size).toBe(0);
  });

  it("gives each mark its role, focus, name and data attributes", () => {
    const labelled = finding("d3", 10, 15, "wrote", { pii_type: "OTHER", metadata_json: '{"custom_label":"CLIENT"}' });
    showBody({ detections: [ANNA, labelled, { ...EMAIL, pii_type: "OTHER", status: "confirmed" }] });
    bringNear(0, 2);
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
    showBody();
    bringNear(0);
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

    bringNear(2);
    const email = marks().find((m) => m.dataset.detectionId === "d2")!;
    expect(email).toHaveClass("hidden-by-threshold");
    expect(email.className).toBe("tavrin-highlight hidden-by-threshold");
    expect(email).not.toHaveClass("hidden-by-type");
  });

  it("clips overlapping findings and cuts one that crosses a line feed", () => {
    const across = finding("x", 12, 19, "ote\n\nto", { pii_type: "DATE" });
    showBody({ detections: [ANNA, finding("inner", 2, 5, "na "), across] });
    bringNear(0, 1, 2);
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
    bringNear(0);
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

  it("rings the selected finding and scrolls it, or its far line, into the middle", () => {
    const scrolled: Element[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this);
    };
    const view = showBody();
    bringNear(0);
    view.rerender(
      <DocumentBody text={TEXT} detections={[EMAIL, ANNA]} viewMode="original" selectedDetectionId="d1" onDetectionClick={vi.fn()} />,
    );
    expect(marks()[0]).toHaveClass("tavrin-highlight--selected");
    expect(scrolled).toEqual([marks()[0]]);

    view.rerender(
      <DocumentBody text={TEXT} detections={[EMAIL, ANNA]} viewMode="original" selectedDetectionId="d2" onDetectionClick={vi.fn()} />,
    );
    expect(scrolled[1]).toBe(paragraphs()[2]);
    expect(marks()[0]).not.toHaveClass("tavrin-highlight--selected");
  });

  it("finds the current search match on a line of a later block", () => {
    Element.prototype.scrollIntoView = () => {};
    const lines = Array.from({ length: 120 }, (_, i) => `line ${i}`);
    const text = lines.join("\n");
    const start = text.indexOf("line 75");
    // The test page has no highlight registry, so the current match is selected.
    showBody({ text, detections: [], searchMatches: [{ start, end: start + 7 }], searchEnabled: true });
    expect(paragraphs()).toHaveLength(120);
    expect(window.getSelection()?.toString()).toBe("line 75");
  });

  it("paints the search matches of the lines near the view, and follows them", async () => {
    const registry = new Map<string, Set<Range>>();
    vi.stubGlobal("CSS", { highlights: registry });
    vi.stubGlobal("Highlight", class extends Set<Range> {});
    Element.prototype.scrollIntoView = () => {};
    const text = Array.from({ length: 120 }, (_, i) => `line ${i}`).join("\n");
    const matches = [...text.matchAll(/line/g)].map((m) => ({ start: m.index, end: m.index + 4 }));
    showBody({ text, detections: [], searchMatches: matches, searchEnabled: true });
    const painted = () => [...(registry.get("tavrin-search") ?? [])].map((range) => range.startContainer.parentElement?.dataset.paragraphIndex);

    bringNear(60, 61);
    await vi.waitFor(() => expect(painted()).toEqual(["60", "61"]));
    expect(registry.get("tavrin-search-current")?.size).toBe(1);
    bringNear(62);
    await vi.waitFor(() => expect(painted()).toEqual(["60", "61", "62"]));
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
      showBody({ onTextSelection });
      const first = paragraphs()[0]!.firstChild!;
      select(first, 4, first, 15);
      expect(onTextSelection).toHaveBeenCalledWith(5, 15, "Berg wrote", 120, 42);
    });

    it("counts offsets through marks and across lines, the line feeds included", () => {
      const onTextSelection = vi.fn();
      showBody({ onTextSelection });
      bringNear(0, 2);
      const annaText = marks()[0]!.firstChild!;
      const last = paragraphs()[2]!;
      select(annaText, 5, last.firstChild!, 2);
      expect(onTextSelection).toHaveBeenCalledWith(5, 19, "Berg wrote\n\nto", 120, 42);
    });

    it("proposes nothing in the preview, for blanks only, or outside the body", () => {
      const onTextSelection = vi.fn();
      const view = showBody({ onTextSelection, viewMode: "anonymized" });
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
