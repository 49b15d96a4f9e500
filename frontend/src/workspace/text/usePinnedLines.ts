import { useEffect, useState, type RefObject } from "react";
import { PARAGRAPH_INDEX_ATTRIBUTE } from "./useLineWindow";

const NONE: readonly number[] = [];

function lineIndexOf(container: HTMLElement, node: Node | null): number | null {
  if (!node || !container.contains(node)) return null;
  const element = node instanceof Element ? node : node.parentElement;
  const line = element?.closest(`[${PARAGRAPH_INDEX_ATTRIBUTE}]`);
  const index = Number.parseInt(line?.getAttribute(PARAGRAPH_INDEX_ATTRIBUTE) ?? "", 10);
  return Number.isNaN(index) ? null : index;
}

/**
 * The lines that must stay drawn while they scroll away: the one a text
 * selection started in (dropping it would end the selection the user is
 * still dragging out) and the one holding the keyboard focus.
 */
export function usePinnedLines(container: RefObject<HTMLElement | null>): readonly number[] {
  const [pinned, setPinned] = useState<readonly number[]>(NONE);

  useEffect(() => {
    let selected: number | null = null;
    let focused: number | null = null;
    const publish = () => {
      const next = [...new Set([selected, focused].filter((index): index is number => index !== null))];
      setPinned((current) => (current.length === next.length && current.every((index, i) => index === next[i]) ? current : next.length === 0 ? NONE : next));
    };
    const onSelection = () => {
      const root = container.current;
      const selection = document.getSelection();
      selected = root && selection && !selection.isCollapsed ? lineIndexOf(root, selection.anchorNode) : null;
      publish();
    };
    const onFocus = () => {
      const root = container.current;
      focused = root ? lineIndexOf(root, document.activeElement) : null;
      publish();
    };
    document.addEventListener("selectionchange", onSelection);
    document.addEventListener("focusin", onFocus);
    document.addEventListener("focusout", onFocus);
    return () => {
      document.removeEventListener("selectionchange", onSelection);
      document.removeEventListener("focusin", onFocus);
      document.removeEventListener("focusout", onFocus);
    };
  }, [container]);

  return pinned;
}
