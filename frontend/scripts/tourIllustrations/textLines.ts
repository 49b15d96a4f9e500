// Counts the lines of text on a page picture, from its pixels alone.
import type { RgbImage } from "./png";

/** A pixel darker than this in any channel is ink; lighter ones are the page or anti-aliasing. */
const INK_BELOW = 128;
/** Gaps of at most this many rows per CSS pixel of the page join two runs of ink into one line. */
const JOINED_GAP_PER_PAGE_PIXEL = 2;

function rowHasInk({ width, rgb }: RgbImage, y: number): boolean {
  for (let at = y * width * 3, end = at + width * 3; at < end; at += 1) {
    if (rgb[at]! < INK_BELOW) return true;
  }
  return false;
}

/**
 * The number of lines on the page: runs of rows with ink, where runs split
 * only by a row or two (the foot of a bracket or an underscore under its
 * line, drawn apart by anti-aliasing) count as one. Letterhead, rules and
 * footer count as lines too, the same on every picture of the letter.
 * `pagePixels` is the picture's height in CSS pixels of the page.
 */
export function countTextLines(image: RgbImage, pagePixels: number): number {
  const joinedGap = Math.ceil((JOINED_GAP_PER_PAGE_PIXEL * image.height) / pagePixels);
  let lines = 0;
  let lastInk = -Infinity;
  for (let y = 0; y < image.height; y += 1) {
    if (!rowHasInk(image, y)) continue;
    if (y - lastInk - 1 > joinedGap) lines += 1;
    lastInk = y;
  }
  return lines;
}
