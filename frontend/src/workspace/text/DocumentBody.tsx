import type { VirtualItem } from "@tanstack/react-virtual";
import { memo, useCallback, useEffect, useMemo, useRef, useState, type RefObject } from "react";
import { syncHighlightVisibility, useDetectionStore, type ViewMode, type WorkspaceDetection } from "../../stores/detectionStore";
import { buildPreviewPlaceholders, NO_PLACEHOLDERS } from "../review/previewPlaceholders";
import type { SearchMatch } from "../review/searchMatches";
import { useSearchHighlights, type Locate } from "../review/useSearchHighlights";
import { useStableCallback } from "../useStableCallback";
import type { DetectionClickHandler } from "./DetectionMark";
import { installHighlightColors } from "./highlightColors";
import { ParagraphView, type DetectionAction, type ReclassifyAction } from "./ParagraphView";
import { LineFindings } from "./lineFindings";
import {
  byStart,
  paragraphAt,
  paragraphRange,
  spansStartingIn,
  splitParagraphs,
  type Paragraphs,
} from "./paragraphs";
import { PARAGRAPH_INDEX_ATTRIBUTE, useLineWindow } from "./useLineWindow";
import { usePinnedLines } from "./usePinnedLines";
import "./documentBody.css";
import "./highlights.css";

installHighlightColors();

export type TextSelectionHandler = (start: number, end: number, text: string, anchorX: number, anchorY: number) => void;

export interface DocumentBodyProps {
  text: string;
  detections: readonly WorkspaceDetection[];
  viewMode: ViewMode;
  selectedDetectionId: string | null;
  onDetectionClick: DetectionClickHandler;
  /** A text selection proposed for a manual mark; none in the preview. */
  onTextSelection?: TextSelectionHandler;
  /** Entity-label overrides by surface key, for the preview's prefixes. */
  labelOverrides?: ReadonlyMap<string, string>;
  onConfirm?: DetectionAction;
  onReject?: DetectionAction;
  onReclassify?: ReclassifyAction;
  customLabels?: readonly string[];
  searchMatches?: readonly SearchMatch[];
  searchCurrentIndex?: number;
  searchEnabled?: boolean;
}

const NONE: readonly never[] = [];

/**
 * The preview's placeholders. The filters are read from the detection store
 * only in the preview: outside it the map is one constant and the body does
 * not even follow the filters, so moving the slider draws nothing here.
 */
function usePreviewPlaceholders(
  detections: readonly WorkspaceDetection[],
  preview: boolean,
  labelOverrides: ReadonlyMap<string, string>,
) {
  const threshold = useDetectionStore((state) => (preview ? state.confidenceThreshold : null));
  const enabledTypes = useDetectionStore((state) => (preview ? state.enabledTypes : null));
  const disabledLabels = useDetectionStore((state) => (preview ? state.disabledLabels : null));
  return useMemo(
    () =>
      threshold !== null && enabledTypes && disabledLabels
        ? buildPreviewPlaceholders(detections, enabledTypes, threshold, disabledLabels, labelOverrides)
        : NO_PLACEHOLDERS,
    [detections, threshold, enabledTypes, disabledLabels, labelOverrides],
  );
}
const NO_LABELS: ReadonlyMap<string, string> = new Map();
const ignore = () => {};

/**
 * Paints the search's matches on the drawn lines and follows them as the
 * window of lines moves, so the body itself is not redrawn by it.
 */
function SearchLayer(props: {
  containerRef: RefObject<HTMLElement | null>;
  paragraphs: Paragraphs;
  drawn: readonly VirtualItem[];
  matches: readonly SearchMatch[];
  currentIndex: number;
  enabled: boolean;
  locate: Locate;
  reveal: (match: SearchMatch) => void;
  findings: unknown;
}) {
  const { drawn, matches, paragraphs } = props;
  const nearView = useMemo(
    () => spansStartingIn(matches, paragraphs, drawn.map((line) => line.index)),
    [matches, paragraphs, drawn],
  );
  const layoutVersion = useMemo(() => [drawn, props.findings], [drawn, props.findings]);
  useSearchHighlights({
    containerRef: props.containerRef,
    matches,
    currentMatchIndex: props.currentIndex,
    locate: props.locate,
    enabled: props.enabled,
    layoutVersion,
    nearView,
    reveal: props.reveal,
  });
  return null;
}

/** Each text's and findings' line lookup, built on the last one, so unchanged lines keep their lists. */
class LineFindingsSeries {
  private last: LineFindings<WorkspaceDetection> | undefined;

  next(paragraphs: Paragraphs, sorted: readonly WorkspaceDetection[]): LineFindings<WorkspaceDetection> {
    this.last = new LineFindings(paragraphs, sorted, this.last);
    return this.last;
  }
}

const NO_SELECTION = { first: 0, last: -1 };

/**
 * The longest run of consecutive lines among the drawn ones (their positions
 * in `lines`) and its offset. These follow one another in the page's own
 * flow below that offset, so scrolling places no line of its own; the lines
 * kept drawn outside it (a selection's first line far away) are placed
 * each at its offset.
 */
function flowRun(lines: readonly VirtualItem[]): { first: number; last: number; top: number } {
  let best = { first: 0, last: -1 };
  let first = 0;
  lines.forEach((line, position) => {
    if (position > 0 && line.index !== lines[position - 1]!.index + 1) first = position;
    if (position - first > best.last - best.first) best = { first, last: position };
  });
  return { ...best, top: lines[best.first]?.start ?? 0 };
}

/** A drawn line's element: the lines are drawn in text order, so a binary search over them finds it. */
function drawnLine(list: HTMLElement | null, index: number): HTMLElement | null {
  const lines = list?.children;
  if (!lines) return null;
  let low = 0;
  let high = lines.length - 1;
  while (low <= high) {
    const middle = (low + high) >> 1;
    const element = lines[middle] as HTMLElement;
    const found = Number.parseInt(element.getAttribute(PARAGRAPH_INDEX_ATTRIBUTE) ?? "", 10);
    if (found === index) return element;
    if (found < index) low = middle + 1;
    else high = middle - 1;
  }
  return null;
}

function markElement(container: HTMLElement, detectionId: string): HTMLElement | null {
  for (const mark of container.querySelectorAll<HTMLElement>("[data-detection-id]")) {
    if (mark.dataset.detectionId === detectionId) return mark;
  }
  return null;
}

function enclosingParagraph(node: Node): HTMLElement | null {
  const element = node instanceof Element ? node : node.parentElement;
  return element?.closest<HTMLElement>(`[${PARAGRAPH_INDEX_ATTRIBUTE}]`) ?? null;
}

/** The characters from the start of a paragraph element up to a point inside it. */
function textLengthBefore(paragraph: HTMLElement, node: Node, offset: number): number {
  const range = document.createRange();
  range.setStart(paragraph, 0);
  range.setEnd(node, offset);
  return range.toString().length;
}

/** Where a selection point lies in the document, or null outside any paragraph. */
function documentOffset(paragraphs: Paragraphs, node: Node, offset: number): number | null {
  const element = enclosingParagraph(node);
  if (!element) return null;
  const paragraph = paragraphs.at(Number.parseInt(element.getAttribute(PARAGRAPH_INDEX_ATTRIBUTE) ?? "", 10));
  if (!paragraph) return null;
  // An empty line holds a no-break space that is not part of the text.
  return paragraph.start + Math.min(textLengthBefore(element, node, offset), paragraph.text.length);
}

/**
 * The document's text under review: the lines near the visible area, with
 * their findings drawn as marks; the others are not drawn at all. Filters
 * change the marks' classes in place (through the detection store), so they
 * redraw no line.
 */
export const DocumentBody = memo(function DocumentBody({
  text,
  detections,
  viewMode,
  selectedDetectionId,
  onDetectionClick,
  onTextSelection,
  labelOverrides = NO_LABELS,
  onConfirm = ignore,
  onReject = ignore,
  onReclassify = ignore,
  customLabels = NONE,
  searchMatches = NONE,
  searchCurrentIndex = 0,
  searchEnabled = false,
}: DocumentBodyProps) {
  const container = useRef<HTMLDivElement>(null);
  // The marks follow the filters only while there are marks to follow them.
  useEffect(syncHighlightVisibility, []);
  const paragraphs = useMemo(() => splitParagraphs(text), [text]);
  const sorted = useMemo(() => byStart(detections), [detections]);
  const [findingsSeries] = useState(() => new LineFindingsSeries());
  const lineFindings = useMemo(() => findingsSeries.next(paragraphs, sorted), [findingsSeries, paragraphs, sorted]);
  const column = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const pinned = usePinnedLines(container);
  const { lines, totalHeight, measureLine, scrollToLine } = useLineWindow(container, column, paragraphs, pinned);
  const flow = useMemo(() => flowRun(lines), [lines]);
  const onClick = useStableCallback(onDetectionClick);
  const confirm = useStableCallback(onConfirm);
  const reject = useStableCallback(onReject);
  const reclassify = useStableCallback(onReclassify);
  const pseudonymMap = usePreviewPlaceholders(detections, viewMode === "anonymized", labelOverrides);
  const locate = useCallback<Locate>(
    (position) => {
      const paragraph = paragraphAt(paragraphs, position);
      const element = paragraph ? drawnLine(list.current, paragraph.index) : null;
      return element && paragraph ? { element, base: paragraph.start } : null;
    },
    [paragraphs],
  );
  const revealMatch = useCallback(
    (match: SearchMatch) => scrollToLine(paragraphAt(paragraphs, match.start)?.index ?? 0),
    [paragraphs, scrollToLine],
  );

  const selected = useMemo(() => {
    const detection = selectedDetectionId === null ? undefined : sorted.find((d) => d.id === selectedDetectionId);
    return detection ? paragraphRange(paragraphs, detection) : NO_SELECTION;
  }, [paragraphs, sorted, selectedDetectionId]);

  // A selected finding is brought to the middle of the view: its mark when
  // its line is drawn, else the line, whose marks are drawn as it arrives.
  useEffect(() => {
    if (selectedDetectionId === null) return;
    const mark = list.current ? markElement(list.current, selectedDetectionId) : null;
    if (mark) {
      mark.scrollIntoView?.({ behavior: "smooth", block: "center" });
      return;
    }
    const detection = sorted.find((d) => d.id === selectedDetectionId);
    if (detection) scrollToLine(paragraphAt(paragraphs, detection.start)?.index ?? 0);
    // Only a change of the selection scrolls; findings arriving do not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedDetectionId]);

  const onMouseUp = () => {
    const root = container.current;
    if (!onTextSelection || viewMode === "anonymized" || !root) return;
    const selection = window.getSelection();
    if (!selection || selection.isCollapsed || selection.rangeCount === 0) return;
    const range = selection.getRangeAt(0);
    if (!root.contains(range.commonAncestorContainer)) return;
    const rect = range.getBoundingClientRect();
    if (rect.width === 0 && rect.height === 0) return;
    const start = documentOffset(paragraphs, range.startContainer, range.startOffset);
    const end = documentOffset(paragraphs, range.endContainer, range.endOffset);
    if (start === null || end === null) return;
    const chosen = text.slice(start, end);
    const trimmed = chosen.trim();
    if (trimmed === "") return;
    const leading = chosen.length - chosen.trimStart().length;
    const trailing = chosen.length - chosen.trimEnd().length;
    onTextSelection(
      start + leading,
      end - trailing,
      trimmed,
      rect.left + window.scrollX + rect.width / 2,
      rect.top + window.scrollY - 8,
    );
  };

  return (
    <div ref={container} className="tavrin-document-body" data-testid="document-body" onMouseUp={onMouseUp}>
      <div ref={column} className="tavrin-document-body__text">
        <div ref={list} className="tavrin-document-body__lines" style={{ height: totalHeight ?? undefined, paddingTop: flow.top }}>
          {lines.map(({ index, start }, position) => {
            const para = paragraphs.at(index)!;
            return (
              <ParagraphView
                key={index}
                para={para}
                top={position >= flow.first && position <= flow.last ? null : start}
                measure={measureLine(index)}
                detections={lineFindings.of(index)}
                viewMode={viewMode}
                pseudonymMap={pseudonymMap}
                selectedDetectionId={index >= selected.first && index <= selected.last ? selectedDetectionId : null}
                onDetectionClick={onClick}
                onConfirm={confirm}
                onReject={reject}
                onReclassify={reclassify}
                customLabels={customLabels}
              />
            );
          })}
        </div>
      </div>
      <SearchLayer
        containerRef={container}
        paragraphs={paragraphs}
        drawn={lines}
        matches={searchMatches}
        currentIndex={searchCurrentIndex}
        enabled={searchEnabled}
        locate={locate}
        reveal={revealMatch}
        findings={lineFindings}
      />
    </div>
  );
});
