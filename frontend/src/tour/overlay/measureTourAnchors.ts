import { spotlightRect, type Rect } from "./tourLayout";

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
