import { useMemo, useRef } from "react";
import { focusableElements } from "./focusableElements";

/** The control that opened a dialog, with the parts of the page around it. */
interface Opener {
  element: Element;
  /** Its ancestors, nearest first, kept so they can be found after it left. */
  ancestors: Element[];
}

/** Notes the control that has the focus as a dialog opens. */
function rememberOpener(active: Element | null): Opener | null {
  if (!active || active === active.ownerDocument.body) return null;
  const ancestors: Element[] = [];
  for (let parent = active.parentElement; parent && parent !== active.ownerDocument.body; parent = parent.parentElement) {
    ancestors.push(parent);
  }
  return { element: active, ancestors };
}

/**
 * Returns the focus to a closing dialog's opener. A dialog opened from state,
 * not from a trigger of its own, would otherwise drop it to the top of the
 * page, and so would one whose opener left the page meanwhile (the deleted
 * row's own button): then the first control of the nearest part of the page
 * still there takes it, so a keyboard user goes on from the list. Answers
 * whether it placed the focus.
 */
function returnFocusToOpener(opener: Opener | null): boolean {
  if (!opener) return false;
  if (opener.element.isConnected && opener.element instanceof HTMLElement) {
    opener.element.focus();
    return true;
  }
  for (const ancestor of opener.ancestors) {
    if (!ancestor.isConnected) continue;
    const [first] = focusableElements(ancestor);
    if (!first) continue;
    first.focus();
    return true;
  }
  return false;
}

/**
 * The two focus handlers of a dialog's content: the control with the focus as
 * the dialog opens is noted, and takes the focus back when it closes. A dialog
 * with a focus handler of its own calls `onOpenAutoFocus` from it first.
 */
export function useOpenerFocus(): {
  onOpenAutoFocus: (event: Event) => void;
  onCloseAutoFocus: (event: Event) => void;
} {
  const opener = useRef<Opener | null>(null);
  return useMemo(
    () => ({
      onOpenAutoFocus: () => {
        opener.current = rememberOpener(document.activeElement);
      },
      onCloseAutoFocus: (event: Event) => {
        if (returnFocusToOpener(opener.current)) event.preventDefault();
      },
    }),
    [],
  );
}
