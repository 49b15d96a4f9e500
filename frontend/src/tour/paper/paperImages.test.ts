// @vitest-environment node
// The committed page pictures: their sizes and colour type, that they show
// the demo world as it is now (the render script keeps, beside them, the
// texts they were made from), and that the two pages of each comparison line
// up.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { PAGE_HEIGHT } from "../../../scripts/tourIllustrations/letterPage";
import { readPngAsRgb } from "../../../scripts/tourIllustrations/png";
import { countTextLines } from "../../../scripts/tourIllustrations/textLines";
import { TOUR_WORLDS } from "../demo/tourWorld";
import { PAPER_PAIRS } from "./paperImages";
import { PAPER_PIXELS, type PaperSize, type PaperState } from "./paperSizes";

const imagePath = (name: string) => fileURLToPath(new URL(`./images/${name}`, import.meta.url));
const pictureName = (language: string, state: PaperState, size: PaperSize) =>
  size === "card" ? `${language}-${state}-card.png` : `${language}-${state}.png`;

interface PngHeader {
  width: number;
  height: number;
  bitDepth: number;
  colourType: number;
  interlace: number;
  chunks: string[];
}

function pngHeader(file: Buffer): PngHeader {
  expect(file.subarray(0, 8)).toEqual(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
  const chunks: string[] = [];
  for (let at = 8; at < file.length; at += 12 + file.readUInt32BE(at)) chunks.push(file.toString("latin1", at + 4, at + 8));
  return {
    width: file.readUInt32BE(16),
    height: file.readUInt32BE(20),
    bitDepth: file[24]!,
    colourType: file[25]!,
    interlace: file[28]!,
    chunks,
  };
}

const PICTURES = (["de", "en"] as const).flatMap((language) =>
  (["original", "anonymized", "restored"] as const).flatMap((state) =>
    (["card", "full"] as const).map((size) => [language, state, size] as [string, PaperState, PaperSize]),
  ),
);

describe("the tour's page pictures", () => {
  it.each(PICTURES)("%s %s %s is 8-bit RGB without alpha at its size", (language, state, size) => {
    const header = pngHeader(readFileSync(imagePath(pictureName(language, state, size))));
    expect(header).toMatchObject({ ...PAPER_PIXELS[size], bitDepth: 8, colourType: 2, interlace: 0 });
    expect(header.chunks).not.toContain("tRNS");
    expect(header.chunks.at(-1)).toBe("IEND");
  });

  it.each(["de", "en"] as const)("in %s show the demo letter as it is now", (language) => {
    const world = TOUR_WORLDS[language];
    expect(JSON.parse(readFileSync(imagePath(`${language}-texts.json`), "utf8"))).toEqual({
      original: world.text,
      anonymized: world.anonymizedText,
      restored: world.text,
    });
  });

  // The comparison's divider shows one page left of it and the other right
  // of it: a line that wraps on one page only puts every later line a line
  // lower than its counterpart.
  const PAIRS = (["de", "en"] as const).flatMap((language) =>
    Object.entries(PAPER_PAIRS).flatMap(([illustration, { before, after }]) =>
      (["card", "full"] as const).map((size) => [language, illustration, size, before, after] as const),
    ),
  );
  it.each(PAIRS)("in %s, the %s pair (%s) has as many lines of text on either side", (language, _illustration, size, before, after) => {
    const lines = (state: PaperState) =>
      countTextLines(readPngAsRgb(readFileSync(imagePath(pictureName(language, state, size)))), PAGE_HEIGHT);
    const counts = [lines(before), lines(after)];
    expect(counts[0]).toBeGreaterThan(20);
    expect(counts[1]).toBe(counts[0]);
  });
});
