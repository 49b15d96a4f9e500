import { describe, expect, it } from "vitest";
import { LineFindings } from "./lineFindings";
import { paragraphDetections, splitParagraphs, type Span } from "./paragraphs";

interface Finding extends Span {
  id: string;
}

const finding = (id: string, start: number, end: number): Finding => ({ id, start, end });

describe("LineFindings", () => {
  const text = "first line\n\nthird line\nfourth";
  const split = splitParagraphs(text);
  const paragraphs = [...split];

  it.each([
    ["findings within lines, across lines and empty", [finding("a", 0, 5), finding("b", 8, 14), finding("c", 12, 30), finding("d", 13, 13), finding("e", 24, 29)]],
    ["a long finding before short ones", [finding("a", 0, 29), finding("b", 1, 2), finding("c", 23, 25)]],
    ["no findings", []],
  ])("matches paragraphDetections for every line: %s", (_, all) => {
    const lines = new LineFindings(split, all);
    expect(paragraphs.map((p) => lines.of(p.index).map((d) => d.id))).toEqual(paragraphs.map((p) => paragraphDetections(p, all).map((d) => d.id)));
  });

  it("keeps a line's list object while its findings are the same objects", () => {
    const a = finding("a", 0, 5);
    const b = finding("b", 13, 18);
    const first = new LineFindings(split, [a, b]);
    const before = paragraphs.map((p) => first.of(p.index));
    const changedB = { ...b };
    const second = new LineFindings(split, [a, changedB], first);
    expect(second.of(0)).toBe(before[0]);
    expect(second.of(1)).toBe(before[1]);
    expect(second.of(2)).not.toBe(before[2]);
    expect(second.of(2)).toEqual([changedB]);
  });
});
