import { memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type RefObject } from "react";
import { useDetectionStore, type ViewMode, type WorkspaceDetection } from "../../stores/detectionStore";
import { buildPreviewPlaceholders, NO_PLACEHOLDERS } from "../review/previewPlaceholders";
import type { SearchMatch } from "../review/searchMatches";
import { useSearchHighlights, type Locate } from "../review/useSearchHighlights";
import { useStableCallback } from "../useStableCallback";
import type { DetectionClickHandler } from "./DetectionMark";
import { installHighlightColors } from "./highlightColors";
import { ParagraphView, type DetectionAction, type ReclassifyAction } from "./ParagraphView";
import {
  byStart,
  detectionsPerParagraph,
  paragraphAt,
  paragraphRange,
  spansStartingIn,
  splitParagraphs,
  type Paragraph,
} from "./paragraphs";
import { PARAGRAPH_INDEX_ATTRIBUTE, useParagraphVisibility } from "./useParagraphVisibility";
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
 * Paints the search's matches on the lines near the visible area (the lines
 * that carry marks) and follows that set as the view moves, so the body
 * itself is not redrawn by it.
 */
function SearchLayer(props: {
  containerRef: RefObject<HTMLElement | null>;
  paragraphs: readonly Paragraph[];
  tracker: ReturnType<typeof useParagraphVisibility>["tracker"];
  matches: readonly SearchMatch[];
  currentIndex: number;
  enabled: boolean;
  locate: Locate;
  drawn: unknown;
}) {
  const { tracker } = props;
  const subscribe = useCallback((listener: () => void) => tracker.subscribeAll(listener), [tracker]);
  const visible = useSyncExternalStore(subscribe, () => tracker.snapshot());
  const layoutVersion = useMemo(() => [visible, props.drawn], [visible, props.drawn]);
  const nearView = useMemo(() => spansStartingIn(props.matches, props.paragraphs, visible), [props.matches, props.paragraphs, visible]);
  useSearchHighlights({
    containerRef: props.containerRef,
    matches: props.matches,
    currentMatchIndex: props.currentIndex,
    locate: props.locate,
    enabled: props.enabled,
    layoutVersion,
    nearView,
  });
  return null;
}

/** Remembers each paragraph's findings list, so unchanged paragraphs keep their list object. */
class ParagraphLists {
  private lists: ReadonlyArray<readonly WorkspaceDetection[]> = [];
  private paragraphs: readonly Paragraph[] = [];

  of(paragraphs: readonly Paragraph[], sorted: readonly WorkspaceDetection[]): ReadonlyArray<readonly WorkspaceDetection[]> {
    const previous = paragraphs === this.paragraphs ? this.lists : [];
    this.paragraphs = paragraphs;
    this.lists = detectionsPerParagraph(paragraphs, sorted, previous);
    return this.lists;
  }
}

const NO_SELECTION = { first: 0, last: -1 };

/**
 * Lines are drawn in blocks of this many. The browser skips the layout and
 * painting of blocks far from the view (`content-visibility: auto`), so a
 * change to a few marks costs the same in a document of 20,000 lines as in
 * one of 50.
 */
const LINES_PER_BLOCK = 50;

/** The line height of the text, as documentBody.css sets it. */
const LINE_HEIGHT_EM = 1.6;

/**
 * The paragraph's element by its position in its block (they are drawn in
 * order, one per paragraph), which the search asks for once per match.
 */
function drawnParagraph(container: HTMLElement, index: number): HTMLElement | null {
  const block = container.firstElementChild?.children[Math.floor(index / LINES_PER_BLOCK)];
  const element = block?.children[index % LINES_PER_BLOCK];
  if (element instanceof HTMLElement && element.getAttribute(PARAGRAPH_INDEX_ATTRIBUTE) === String(index)) return element;
  return paragraphElement(container, index);
}

function paragraphElement(container: HTMLElement, index: number): HTMLElement | null {
  return container.querySelector<HTMLElement>(`[${PARAGRAPH_INDEX_ATTRIBUTE}="${index}"]`);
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
function documentOffset(paragraphs: readonly Paragraph[], node: Node, offset: number): number | null {
  const element = enclosingParagraph(node);
  if (!element) return null;
  const paragraph = paragraphs[Number.parseInt(element.getAttribute(PARAGRAPH_INDEX_ATTRIBUTE) ?? "", 10)];
  if (!paragraph) return null;
  // An empty line holds a no-break space that is not part of the text.
  return paragraph.start + Math.min(textLengthBefore(element, node, offset), paragraph.text.length);
}

/**
 * The document's text under review: its lines, with the findings near the
 * visible area drawn as marks. Filters change the marks' classes in place
 * (through the detection store), so they redraw no line.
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
  const paragraphs = useMemo(() => splitParagraphs(text), [text]);
  const sorted = useMemo(() => byStart(detections), [detections]);
  const [listCache] = useState(() => new ParagraphLists());
  const perParagraph = useMemo(() => listCache.of(paragraphs, sorted), [listCache, paragraphs, sorted]);
  const { tracker, observe } = useParagraphVisibility(container, paragraphs.length);
  const onClick = useStableCallback(onDetectionClick);
  const confirm = useStableCallback(onConfirm);
  const reject = useStableCallback(onReject);
  const reclassify = useStableCallback(onReclassify);
  const pseudonymMap = usePreviewPlaceholders(detections, viewMode === "anonymized", labelOverrides);
  const locate = useCallback<Locate>(
    (position) => {
      const paragraph = paragraphAt(paragraphs, position);
      const element = paragraph && container.current ? drawnParagraph(container.current, paragraph.index) : null;
      return element && paragraph ? { element, base: paragraph.start } : null;
    },
    [paragraphs],
  );

  const selected = useMemo(() => {
    const detection = selectedDetectionId === null ? undefined : sorted.find((d) => d.id === selectedDetectionId);
    return detection ? paragraphRange(paragraphs, detection) : NO_SELECTION;
  }, [paragraphs, sorted, selectedDetectionId]);

  const blocks = useMemo(() => {
    const views = paragraphs.map((para) => (
      <ParagraphView
        key={para.index}
        para={para}
        detections={perParagraph[para.index]!}
        visibility={tracker}
        viewMode={viewMode}
        pseudonymMap={pseudonymMap}
        selectedDetectionId={para.index >= selected.first && para.index <= selected.last ? selectedDetectionId : null}
        onDetectionClick={onClick}
        onObserve={observe}
        onConfirm={confirm}
        onReject={reject}
        onReclassify={reclassify}
        customLabels={customLabels}
      />
    ));
    const blocks = [];
    for (let first = 0; first < views.length; first += LINES_PER_BLOCK) {
      const lines = views.slice(first, first + LINES_PER_BLOCK);
      blocks.push(
        <div
          key={first}
          className="tavrin-document-body__block"
          // Until a block is drawn its height is guessed from its lines, unwrapped.
          style={{ containIntrinsicBlockSize: `auto ${lines.length * LINE_HEIGHT_EM}em` }}
        >
          {lines}
        </div>,
      );
    }
    return blocks;
  }, [
    paragraphs,
    perParagraph,
    tracker,
    viewMode,
    pseudonymMap,
    selected,
    selectedDetectionId,
    onClick,
    observe,
    confirm,
    reject,
    reclassify,
    customLabels,
  ]);

  // A selected finding is brought to the middle of the view. When its line
  // is too far away to carry marks yet, the line itself is scrolled to; its
  // marks appear as it comes near.
  useEffect(() => {
    const root = container.current;
    if (!root || selectedDetectionId === null) return;
    const detection = sorted.find((d) => d.id === selectedDetectionId);
    const target =
      markElement(root, selectedDetectionId) ??
      (detection ? paragraphElement(root, paragraphAt(paragraphs, detection.start)?.index ?? 0) : null);
    target?.scrollIntoView?.({ behavior: "smooth", block: "center" });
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
      <div className="tavrin-document-body__text">{blocks}</div>
      <SearchLayer
        containerRef={container}
        paragraphs={paragraphs}
        tracker={tracker}
        matches={searchMatches}
        currentIndex={searchCurrentIndex}
        enabled={searchEnabled}
        locate={locate}
        drawn={perParagraph}
      />
    </div>
  );
});
