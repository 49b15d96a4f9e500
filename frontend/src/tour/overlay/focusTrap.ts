// Keeps Tab and Shift+Tab inside the tour: in the illustration's lightbox
// while it is open, else in the card.
import { focusableElements } from "../../ui/focusableElements";

/** An open layer that takes the trap over from the card. */
const LIGHTBOX = '[data-tour-trap="lightbox"]';

/**
 * Moves the focus one step within the open lightbox, else within `card`;
 * answers false (the key keeps its default) when there is neither.
 */
export function moveFocusInTrap(card: HTMLElement | null, backward: boolean): boolean {
  const container = document.querySelector<HTMLElement>(LIGHTBOX) ?? card;
  if (!container) return false;
  const elements = focusableElements(container);
  if (elements.length === 0) {
    container.focus();
    return true;
  }
  const at = elements.indexOf(document.activeElement as HTMLElement);
  const last = elements.length - 1;
  let target: number;
  if (at < 0) target = backward ? last : 0;
  else if (backward) target = at === 0 ? last : at - 1;
  else target = at === last ? 0 : at + 1;
  elements[target]!.focus();
  return true;
}
