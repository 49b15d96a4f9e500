// The peer: CodeMirror 6, read-only, wrapping lines, the same 10,000 findings
// as mark decorations with the viewer's classes and colours. The threshold
// and the type filter rebuild the decorations' classes; the search counts
// every match and decorates those in view, as CodeMirror's own search does.
import { EditorSelection, EditorState, RangeSetBuilder, StateEffect, StateField } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, type DecorationSet, type ViewUpdate } from "@codemirror/view";
import "../../frontend/src/theme/theme.css";
import { isBelowThreshold } from "../../frontend/src/domain/detectionVisibility";
import { findSearchMatches, type SearchMatch } from "../../frontend/src/workspace/review/searchMatches";
import { installHighlightColors } from "../../frontend/src/workspace/text/highlightColors";
import "../../frontend/src/workspace/text/highlights.css";
import { detections, facts, text } from "./document";

/** The find bar's typing delay, the viewer's too. */
const SEARCH_DELAY_MS = 120;

interface Filters {
  threshold: number;
  types: ReadonlySet<string>;
}

const setFilters = StateEffect.define<Filters>();

function findingMarks(filters: Filters): DecorationSet {
  const builder = new RangeSetBuilder<Decoration>();
  for (const detection of detections) {
    const classes = ["tavrin-highlight"];
    if (isBelowThreshold(detection.confidence, filters.threshold)) classes.push("hidden-by-threshold");
    if (!filters.types.has(detection.pii_type)) classes.push("hidden-by-type");
    builder.add(
      detection.start,
      detection.end,
      Decoration.mark({
        tagName: "mark",
        class: classes.join(" "),
        attributes: {
          "data-pii-type": detection.pii_type,
          "data-pii-status": detection.status,
          "data-pii-confidence": String(detection.confidence),
          "data-detection-id": detection.id,
        },
      }),
    );
  }
  return builder.finish();
}

let filters: Filters = { threshold: 0.5, types: new Set(detections.map((d) => d.pii_type)) };

const findings = StateField.define<DecorationSet>({
  create: () => findingMarks(filters),
  update: (marks, transaction) => {
    for (const effect of transaction.effects) if (effect.is(setFilters)) return findingMarks(effect.value);
    return marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

const setSearch = StateEffect.define<{ matches: readonly SearchMatch[]; current: number }>();
const search = StateField.define<{ matches: readonly SearchMatch[]; current: number }>({
  create: () => ({ matches: [], current: 0 }),
  update: (value, transaction) => {
    for (const effect of transaction.effects) if (effect.is(setSearch)) return effect.value;
    return value;
  },
});

const matchMark = Decoration.mark({ class: "peer-search" });
const currentMark = Decoration.mark({ class: "peer-search-current" });

/** Decorates the matches within the drawn part of the text. */
const searchMarks = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet = Decoration.none;
    constructor(view: EditorView) {
      this.decorations = this.build(view);
    }
    update(update: ViewUpdate) {
      if (update.viewportChanged || update.transactions.some((t) => t.effects.some((e) => e.is(setSearch)))) {
        this.decorations = this.build(update.view);
      }
    }
    build(view: EditorView): DecorationSet {
      const { matches, current } = view.state.field(search);
      const builder = new RangeSetBuilder<Decoration>();
      for (const { from, to } of view.visibleRanges) {
        let low = 0;
        let high = matches.length;
        while (low < high) {
          const middle = (low + high) >> 1;
          if (matches[middle]!.start >= from) high = middle;
          else low = middle + 1;
        }
        for (let i = low; i < matches.length && matches[i]!.start < to; i += 1) {
          builder.add(matches[i]!.start, matches[i]!.end, i === current ? currentMark : matchMark);
        }
      }
      return builder.finish();
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

const theme = EditorView.theme({
  "&": { height: "100vh" },
  ".cm-scroller": {
    overflow: "auto",
    fontFamily: 'ui-monospace, SFMono-Regular, Menlo, Consolas, "DejaVu Sans Mono", monospace',
    fontSize: "0.875rem",
    lineHeight: "1.6",
  },
  ".cm-content": { maxWidth: "52rem", margin: "0 auto", padding: "1.5rem 0 3rem" },
  ".peer-search": { backgroundColor: "#facc1566" },
  ".peer-search-current": { backgroundColor: "#f97316d9" },
});

let view: EditorView | null = null;
let searchPainted = false;

function showMatch(index: number): void {
  const { matches } = view!.state.field(search);
  const match = matches[index];
  if (!match) return;
  view!.dispatch({
    effects: [setSearch.of({ matches, current: index }), EditorView.scrollIntoView(match.start, { y: "center" })],
    selection: EditorSelection.single(match.start, match.end),
  });
}

installHighlightColors();

Object.assign(window, {
  bench: {
    ...facts,
    open() {
      view = new EditorView({
        parent: document.getElementById("root")!,
        state: EditorState.create({
          doc: text,
          extensions: [EditorState.readOnly.of(true), EditorView.editable.of(false), EditorView.lineWrapping, findings, search, searchMarks, theme],
        }),
      });
    },
    shown: () => document.querySelector("mark.tavrin-highlight") !== null,
    scroller: () => document.querySelector(".cm-scroller"),
    marks: () => document.querySelectorAll("mark").length,
    setThreshold(threshold: number) {
      filters = { ...filters, threshold };
      view!.dispatch({ effects: setFilters.of(filters) });
    },
    setEnabledTypes(types: string[]) {
      filters = { ...filters, types: new Set(types) };
      view!.dispatch({ effects: setFilters.of(filters) });
    },
    /** Searches after the find bar's delay; `searchPainted` turns true when the matches in view are drawn. */
    search(query: string) {
      searchPainted = false;
      setTimeout(() => {
        const matches = findSearchMatches(text, query, { caseSensitive: false, wholeWord: false });
        view!.dispatch({ effects: setSearch.of({ matches, current: 0 }) });
        requestAnimationFrame(() => (searchPainted = true));
      }, SEARCH_DELAY_MS);
    },
    searchPainted: () => searchPainted,
    matchCount: () => view!.state.field(search).matches.length,
    nextMatch() {
      const { matches, current } = view!.state.field(search);
      showMatch((current + 1) % matches.length);
    },
  },
});
