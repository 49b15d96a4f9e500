import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import type { ViewMode } from "../../stores/detectionStore";
import type { ViewerMode } from "../viewer/viewerState";
import type { SearchBarProps } from "./SearchBar";
import { findSearchMatches, type SearchMatch } from "./searchMatches";

/** How long the typed query must rest before it is searched. */
export const SEARCH_DELAY_MS = 120;

export interface DocumentSearch {
  open: boolean;
  /** The find bar's inputs; shown while `open`. */
  bar: SearchBarProps;
  matches: readonly SearchMatch[];
  currentIndex: number;
  /** Matches are painted over the viewer's plain text. */
  plainActive: boolean;
  /** Matches are painted over the text under review. */
  reviewActive: boolean;
}

const NO_MATCHES: readonly SearchMatch[] = [];

/**
 * The viewer's search: Ctrl/Cmd+F opens it (not in result mode), the typed
 * query is searched once it rested, and Escape or the close button reset it.
 */
export function useDocumentSearch(documentId: string | null, text: string | null, mode: ViewerMode, viewMode: ViewMode): DocumentSearch {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState("");
  const [effective, setEffective] = useState("");
  const [caseSensitive, setCaseSensitive] = useState(false);
  const [wholeWord, setWholeWord] = useState(false);
  const [cursor, setCursor] = useState<{ matches: readonly SearchMatch[]; index: number }>({ matches: NO_MATCHES, index: 0 });

  const reset = () => {
    setOpen(false);
    setTyped("");
    setEffective("");
  };

  // Another document starts without a search.
  const [shownDocument, setShownDocument] = useState(documentId);
  if (shownDocument !== documentId) {
    setShownDocument(documentId);
    reset();
  }
  // Result mode closes the bar but keeps the query for the next Ctrl+F.
  if (open && mode === "result") setOpen(false);

  useEffect(() => {
    if (typed === effective) return;
    const timer = setTimeout(() => setEffective(typed), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed, effective]);

  const hasText = !!text;
  useEffect(() => {
    if (mode === "none") return;
    const onKeyDown = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey || event.key.toLowerCase() !== "f") return;
      if (!hasText || mode === "result") return;
      event.preventDefault();
      setOpen(true);
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [mode, hasText]);

  const active = open && mode !== "result" && (mode === "plain" || viewMode === "original");
  const disabledReason = open && mode === "review" && viewMode === "anonymized" ? t("search.originalOnly") : null;
  const matches = useMemo(
    () => (active && effective !== "" && text ? findSearchMatches(text, effective, { caseSensitive, wholeWord }) : NO_MATCHES),
    [active, effective, text, caseSensitive, wholeWord],
  );
  // A new match list starts at its first match.
  const currentIndex = cursor.matches === matches ? cursor.index : 0;
  const step = (delta: number) => {
    if (matches.length === 0) return;
    setCursor({ matches, index: (currentIndex + delta + matches.length) % matches.length });
  };

  return {
    open,
    matches,
    currentIndex,
    plainActive: active && mode === "plain",
    reviewActive: active && mode === "review",
    bar: {
      query: typed,
      onQueryChange: setTyped,
      caseSensitive,
      onToggleCase: setCaseSensitive,
      wholeWord,
      onToggleWholeWord: setWholeWord,
      matchCount: matches.length,
      currentIndex,
      onNext: () => step(1),
      onPrev: () => step(-1),
      onClose: reset,
      disabledReason,
    },
  };
}
