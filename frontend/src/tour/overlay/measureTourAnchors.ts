import { fitsViewport, insideViewport, spotlightRect, type Rect } from "./tourLayout";

/** One `data-tour` value, or several that are framed together. */
export type TourAnchor = string | readonly string[];

export function anchorValues(anchor: TourAnchor | undefined): string[] {
  if (anchor === undefined) return [];
  return typeof anchor === "string" ? [anchor] : [...anchor];
}

function firstAnchorElement(value: string): Element | null {
  for (const element of document.querySelectorAll("[data-tour]")) {
    if (element.getAttribute("data-tour") === value) return element;
  }
  return null;
}

/**
 * The united rectangle of the anchor's elements: the first element of each
 * value, left out when missing or hidden (no width and no height); none when
 * nothing is left.
 */
export function measureTourAnchors(anchor: TourAnchor | undefined): Rect | null {
  const rects: Rect[] = [];
  for (const value of anchorValues(anchor)) {
    const element = firstAnchorElement(value);
    if (!element) continue;
    const { top, left, width, height } = element.getBoundingClientRect();
    if (width === 0 && height === 0) continue;
    rects.push({ top, left, width, height });
  }
  return spotlightRect(rects);
}

/**
 * Scrolls each of the anchor's elements that lies partly or wholly outside
 * the viewport into it, by the least scrolling of the panels around it, so
 * that the spotlight shows what the step explains: an element below the fold
 * could not be reached, since the tour's layer takes the pointer. An element
 * larger than the viewport is left where it is.
 */
export function bringTourAnchorsIntoView(anchor: TourAnchor | undefined): void {
  const viewport = { width: window.innerWidth, height: window.innerHeight };
  for (const value of anchorValues(anchor)) {
    const element = firstAnchorElement(value);
    if (!element) continue;
    const rect = element.getBoundingClientRect();
    if (rect.width === 0 && rect.height === 0) continue;
    if (insideViewport(rect, viewport) || !fitsViewport(rect, viewport)) continue;
    element.scrollIntoView({ block: "nearest", inline: "nearest" });
  }
}
