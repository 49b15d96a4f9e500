import { createContext, useContext } from "react";

/**
 * The element that menus, lists, hints and popovers are drawn in: the
 * landmark whose content opens them (the header, the main area), so that
 * nothing on the page lies outside a landmark. Neither landmark clips,
 * transforms or stacks its content, so a popup is placed and layered there
 * as on the body. Null draws it on the body: outside those landmarks, and
 * inside a dialog, which hides the rest of the page from assistive
 * technology and whose centring transform would misplace a popup within it.
 */
export const PopupLayer = createContext<HTMLElement | null>(null);

/** The element a popup opened here is drawn in, for its portal's container. */
export function usePopupLayer(): HTMLElement | null {
  return useContext(PopupLayer);
}
