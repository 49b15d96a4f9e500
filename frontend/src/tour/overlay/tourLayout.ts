// Where the tour's spotlight, dimmers and card go, in viewport coordinates
// (CSS pixels, fractions allowed).
import type { TourPlacement } from "../tourSteps";

export interface Rect {
  top: number;
  left: number;
  width: number;
  height: number;
}

export interface Size {
  width: number;
  height: number;
}

export const SPOTLIGHT_PADDING = 6;
export const CARD_MARGIN = 14;
export const VIEWPORT_PADDING = 16;
export const MEASURE_INTERVAL_MS = 150;
export const CARD_WIDTH = 360;
export const WIDE_CARD_MAX_WIDTH = 520;
export const FIRST_CARD_HEIGHT = 220;
/** Smaller changes of a measured rectangle or height are ignored. */
export const CHANGE_THRESHOLD = 0.5;
/** The viewport assumed where there is no window. */
export const FALLBACK_VIEWPORT: Size = { width: 1280, height: 800 };

/** The smallest rectangle covering all of `rects`; none for an empty list. */
export function spotlightRect(rects: readonly Rect[]): Rect | null {
  if (rects.length === 0) return null;
  const top = Math.min(...rects.map((r) => r.top));
  const left = Math.min(...rects.map((r) => r.left));
  const bottom = Math.max(...rects.map((r) => r.top + r.height));
  const right = Math.max(...rects.map((r) => r.left + r.width));
  return { top, left, width: right - left, height: bottom - top };
}

/** The anchor grown by the spotlight padding on every side. */
export function spotlightAround(anchor: Rect | null): Rect | null {
  if (!anchor) return null;
  return {
    top: anchor.top - SPOTLIGHT_PADDING,
    left: anchor.left - SPOTLIGHT_PADDING,
    width: anchor.width + 2 * SPOTLIGHT_PADDING,
    height: anchor.height + 2 * SPOTLIGHT_PADDING,
  };
}

/**
 * Whether `rect` lies wholly inside the viewport, to within the change
 * threshold (layout gives fractions of a pixel).
 */
export function insideViewport(rect: Rect, viewport: Size): boolean {
  return (
    rect.top > -CHANGE_THRESHOLD &&
    rect.left > -CHANGE_THRESHOLD &&
    rect.top + rect.height < viewport.height + CHANGE_THRESHOLD &&
    rect.left + rect.width < viewport.width + CHANGE_THRESHOLD
  );
}

/** Whether `rect` could lie wholly inside the viewport: it is not larger. */
export function fitsViewport(rect: Rect, viewport: Size): boolean {
  return rect.height < viewport.height + CHANGE_THRESHOLD && rect.width < viewport.width + CHANGE_THRESHOLD;
}

/** Whether two measurements differ enough to draw again. */
export function rectChanged(held: Rect | null, measured: Rect | null): boolean {
  if (!held || !measured) return held !== measured;
  return (
    Math.abs(held.top - measured.top) >= CHANGE_THRESHOLD ||
    Math.abs(held.left - measured.left) >= CHANGE_THRESHOLD ||
    Math.abs(held.width - measured.width) >= CHANGE_THRESHOLD ||
    Math.abs(held.height - measured.height) >= CHANGE_THRESHOLD
  );
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

/** The dimmed rectangles: the whole viewport, or the four bands around the spotlight. */
export function dimmerRects(spotlight: Rect | null, viewport: Size): Rect[] {
  const { width, height } = viewport;
  if (!spotlight) return [{ top: 0, left: 0, width, height }];
  const top = clamp(spotlight.top, 0, height);
  const bottom = clamp(spotlight.top + spotlight.height, 0, height);
  const left = clamp(spotlight.left, 0, width);
  const right = clamp(spotlight.left + spotlight.width, 0, width);
  return [
    { top: 0, left: 0, width, height: top },
    { top: bottom, left: 0, width, height: height - bottom },
    { top, left: 0, width: left, height: bottom - top },
    { top, left: right, width: width - right, height: bottom - top },
  ].filter((r) => r.width > 0 && r.height > 0);
}

export function cardWidth(wide: boolean, viewportWidth: number): number {
  return wide ? Math.min(WIDE_CARD_MAX_WIDTH, viewportWidth - 2 * VIEWPORT_PADDING) : CARD_WIDTH;
}

type Side = Exclude<TourPlacement, "auto">;
const SIDES: readonly Side[] = ["bottom", "top", "right", "left"];

function positionAt(side: Side, spot: Rect, card: Size): { top: number; left: number } {
  const centreX = spot.left + spot.width / 2 - card.width / 2;
  const centreY = spot.top + spot.height / 2 - card.height / 2;
  switch (side) {
    case "bottom":
      return { top: spot.top + spot.height + CARD_MARGIN, left: centreX };
    case "top":
      return { top: spot.top - CARD_MARGIN - card.height, left: centreX };
    case "right":
      return { top: centreY, left: spot.left + spot.width + CARD_MARGIN };
    case "left":
      return { top: centreY, left: spot.left - CARD_MARGIN - card.width };
  }
}

/**
 * The card's top left: on the first side (the preferred one, then bottom,
 * top, right, left) where it lies wholly inside the padded viewport, else
 * centred, even over the spotlight.
 */
export function placeTourCard(
  spotlight: Rect | null,
  card: Size,
  viewport: Size,
  placement: TourPlacement = "auto",
): { top: number; left: number } {
  const centred = {
    top: Math.max(VIEWPORT_PADDING, (viewport.height - card.height) / 2),
    left: Math.max(VIEWPORT_PADDING, (viewport.width - card.width) / 2),
  };
  if (!spotlight) return centred;
  const order = placement === "auto" ? SIDES : [placement, ...SIDES.filter((side) => side !== placement)];
  for (const side of order) {
    const at = positionAt(side, spotlight, card);
    const fits =
      at.top >= VIEWPORT_PADDING &&
      at.left >= VIEWPORT_PADDING &&
      at.top + card.height <= viewport.height - VIEWPORT_PADDING &&
      at.left + card.width <= viewport.width - VIEWPORT_PADDING;
    if (fits) return at;
  }
  return centred;
}
