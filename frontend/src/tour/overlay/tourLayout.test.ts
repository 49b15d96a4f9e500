import { describe, expect, it } from "vitest";
import { cardWidth, dimmerRects, placeTourCard, rectChanged, spotlightAround, spotlightRect, type Rect } from "./tourLayout";

const viewport = { width: 1000, height: 800 };
const card = { width: 360, height: 200 };
const rect = (top: number, left: number, width: number, height: number): Rect => ({ top, left, width, height });

describe("card placement", () => {
  it.each([
    ["no spotlight: centred", null, "auto", { top: 300, left: 320 }],
    ["auto tries below first", rect(100, 400, 200, 50), "auto", { top: 164, left: 320 }],
    ["bottom", rect(100, 400, 200, 50), "bottom", { top: 164, left: 320 }],
    ["top", rect(400, 400, 200, 50), "top", { top: 186, left: 320 }],
    ["right", rect(300, 100, 200, 200), "right", { top: 300, left: 314 }],
    ["left", rect(300, 600, 200, 200), "left", { top: 300, left: 226 }],
    // Right of an anchor at the right edge there is no room: below, then above, then left.
    ["right near the right edge falls back below", rect(100, 700, 140, 40), "right", { top: 154, left: 590 }],
    ["right near the right edge, low down, falls back above", rect(700, 700, 140, 40), "right", { top: 486, left: 590 }],
    ["right near the right edge, full height, falls back left", rect(16, 700, 140, 768), "right", { top: 300, left: 326 }],
    ["nowhere room: centred over the spotlight", rect(0, 0, 1000, 800), "bottom", { top: 300, left: 320 }],
    // 16 px from the edges is still inside.
    ["exactly at the padded edge", rect(2, 200, 200, 2), "bottom", { top: 18, left: 120 }],
  ] as const)("%s", (_name, spotlight, placement, expected) => {
    expect(placeTourCard(spotlight, card, viewport, placement)).toEqual(expected);
  });

  it("never centres closer than 16 px to the top left in a small viewport", () => {
    expect(placeTourCard(null, card, { width: 300, height: 150 })).toEqual({ top: 16, left: 16 });
  });

  it.each([
    [false, 1000, 360],
    [false, 300, 360],
    [true, 1000, 520],
    [true, 500, 468],
  ])("card wide %s in a %i px viewport is %i px wide", (wide, width, expected) => {
    expect(cardWidth(wide, width)).toBe(expected);
  });
});

describe("dimmers", () => {
  it.each([
    ["no spotlight: the whole viewport", null, [rect(0, 0, 1000, 800)]],
    [
      "four bands around a spotlight",
      rect(100, 200, 300, 50),
      [rect(0, 0, 1000, 100), rect(150, 0, 1000, 650), rect(100, 0, 200, 50), rect(100, 500, 500, 50)],
    ],
    [
      "a spotlight over the top left corner: no empty bands",
      rect(-20, -10, 110, 70),
      [rect(50, 0, 1000, 750), rect(0, 100, 900, 50)],
    ],
    [
      "a spotlight beyond the bottom right: clamped to the viewport",
      rect(700, 900, 300, 300),
      [rect(0, 0, 1000, 700), rect(700, 0, 900, 100)],
    ],
    ["a spotlight covering everything: nothing dimmed", rect(-5, -5, 1010, 810), []],
  ] as const)("%s", (_name, spotlight, expected) => {
    expect(dimmerRects(spotlight, viewport)).toEqual(expected);
  });
});

describe("the spotlight", () => {
  it("covers all anchors and grows by 6 px on every side", () => {
    const united = spotlightRect([rect(10, 20, 30, 40), rect(100, 5, 10, 10)]);
    expect(united).toEqual(rect(10, 5, 45, 100));
    expect(spotlightAround(united)).toEqual(rect(4, -1, 57, 112));
    expect(spotlightRect([])).toBeNull();
    expect(spotlightAround(null)).toBeNull();
  });

  it.each([
    [null, null, false],
    [null, rect(0, 0, 1, 1), true],
    [rect(0, 0, 1, 1), null, true],
    [rect(0, 0, 10, 10), rect(0.49, 0.2, 10.3, 9.6), false],
    [rect(0, 0, 10, 10), rect(0, 0, 10.5, 10), true],
  ])("%j to %j counts as a change: %s", (held, measured, changed) => {
    expect(rectChanged(held, measured)).toBe(changed);
  });
});
