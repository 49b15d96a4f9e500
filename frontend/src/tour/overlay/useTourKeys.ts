import { useEffect, type RefObject } from "react";
import { useTourStore } from "../tourStore";
import { moveFocusInTrap } from "./focusTrap";
import { runTourPrimaryAction } from "./tourPrimaryAction";

/**
 * The tour's keys, on the document in the bubbling phase, so that a control
 * that handles a key itself and stops it (the comparison slider's arrows,
 * the lightbox's Escape) keeps it. The page's own shortcuts stay off while
 * the tour runs: Ctrl/Cmd+F would open the document search behind the layer
 * and take the focus there. Key chords are therefore stopped on the window
 * before anything of the page sees them; their default (copying, the
 * browser's own keys) is left alone.
 */
export function useTourKeys(card: RefObject<HTMLElement | null>): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const tour = useTourStore.getState();
      switch (event.key) {
        case "Escape":
          event.preventDefault();
          tour.finish();
          break;
        case "Tab":
          if (moveFocusInTrap(card.current, event.shiftKey)) event.preventDefault();
          break;
        case "ArrowRight":
          event.preventDefault();
          runTourPrimaryAction();
          break;
        case "ArrowLeft":
          event.preventDefault();
          if (!tour.busy) tour.back();
          break;
      }
    };
    const holdPageShortcut = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.metaKey || event.altKey) event.stopPropagation();
    };
    document.addEventListener("keydown", onKeyDown);
    window.addEventListener("keydown", holdPageShortcut, true);
    return () => {
      document.removeEventListener("keydown", onKeyDown);
      window.removeEventListener("keydown", holdPageShortcut, true);
    };
  }, [card]);
}
