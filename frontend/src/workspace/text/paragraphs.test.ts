import {
  paragraphAt,
  paragraphDetections,
  segmentText,
  spansStartingIn,
  splitParagraphs,
  type Span,
  type TextSegment,
} from "./paragraphs";

interface Finding extends Span {
  id: string;
}

const finding = (id: string, start: number, end: number): Finding => ({ id, start, end });

/** Segments as "kind:start-end[:id]" for compact tables. */
function describe_(segments: TextSegment<Finding>[]): string[] {
  return segments.map((s) => (s.type === "text" ? `text:${s.start}-${s.end}` : `mark:${s.start}-${s.end}:${s.detection.id}`));
}

describe("splitParagraphs", () => {
  it.each([
    ["a\n\nb", [["a", 0, 1], ["", 2, 2], ["b", 3, 4]]],
    ["", [["", 0, 0]]],
    ["one line", [["one line", 0, 8]]],
    ["end\n", [["end", 0, 3], ["", 4, 4]]],
    ["crlf\r\nnext", [["crlf\r", 0, 5], ["next", 6, 10]]],
    ["only\rcarriage", [["only\rcarriage", 0, 13]]],
  ])("%j", (text, expected) => {
    const lines = splitParagraphs(text);
    const paragraphs = [...lines];
    expect(paragraphs.map((p) => [p.text, p.start, p.end])).toEqual(expected);
    expect(paragraphs.map((p) => p.index)).toEqual(expected.map((_, i) => i));
    for (const p of paragraphs) {
      expect(text.slice(p.start, p.end)).toBe(p.text);
      expect([lines.lengthOf(p.index), lines.startOf(p.index), lines.endOf(p.index)]).toEqual([p.text.length, p.start, p.end]);
      expect(lines.at(p.index)).toBe(p);
    }
    expect([lines.at(-1), lines.at(lines.length), lines.at(Number.NaN), lines.lengthOf(lines.length)]).toEqual([undefined, undefined, undefined, 0]);
  });
});

describe("lines found as far as they are asked for", () => {
  // More lines than the first screen, and more than the first growth of the list of starts.
  const text = Array.from({ length: 150 }, (_, i) => (i % 7 === 0 ? "" : `line ${i}`)).join("\n");
  const expected = text.split("\n");

  it.each([
    ["the first lines, then a far one, then the count", (lines: ReturnType<typeof splitParagraphs>) => [lines.at(0)?.text, lines.at(3)?.text, lines.startOf(120), lines.length]],
    ["past the end before the count", (lines: ReturnType<typeof splitParagraphs>) => [lines.at(500), lines.startOf(500), lines.lengthOf(149), lines.length]],
    ["a line's end before its start", (lines: ReturnType<typeof splitParagraphs>) => [lines.endOf(60), lines.startOf(61), lines.length]],
  ])("%s", (_, ask) => {
    const lines = splitParagraphs(text);
    ask(lines);
    expect(lines.length).toBe(expected.length);
    expect([...lines].map((p) => p.text)).toEqual(expected);
    expect(lines.startOf(expected.length)).toBe(text.length + 1);
    expect(paragraphAt(lines, text.lastIndexOf("line 149"))?.index).toBe(149);
  });
});

describe("segmentText clipping", () => {
  it.each<[string, string, number, Finding[], string[]]>([
    ["overlap clipped at the earlier end", "0123456789", 0, [finding("a", 0, 5), finding("b", 3, 8)], ["mark:0-5:a", "mark:5-8:b", "text:8-10"]],
    ["wholly inside an earlier one: not drawn", "0123456789", 0, [finding("a", 1, 9), finding("b", 2, 5)], ["text:0-1", "mark:1-9:a", "text:9-10"]],
    ["same start: the earlier in the list whole", "0123456789", 0, [finding("a", 2, 6), finding("b", 2, 8)], ["text:0-2", "mark:2-6:a", "mark:6-8:b", "text:8-10"]],
    ["same start, the second ends there: not drawn", "0123456789", 0, [finding("a", 2, 8), finding("b", 2, 8)], ["text:0-2", "mark:2-8:a", "text:8-10"]],
    ["unsorted input is sorted by start", "0123456789", 0, [finding("b", 6, 8), finding("a", 1, 3)], ["text:0-1", "mark:1-3:a", "text:3-6", "mark:6-8:b", "text:8-10"]],
    ["adjacent marks, no empty text between", "0123456789", 0, [finding("a", 0, 3), finding("b", 3, 6)], ["mark:0-3:a", "mark:3-6:b", "text:6-10"]],
    ["whole paragraph", "abc", 0, [finding("a", 0, 3)], ["mark:0-3:a"]],
    ["starts before the paragraph (offset 11)", "bcdef", 11, [finding("x", 8, 14)], ["mark:11-14:x", "text:14-16"]],
    ["ends after the paragraph", "abcdefghij", 0, [finding("x", 8, 14)], ["text:0-8", "mark:8-10:x"]],
    ["lies outside the paragraph", "abc", 10, [finding("x", 0, 5), finding("y", 13, 20)], ["text:10-13"]],
    ["empty span", "abc", 0, [finding("x", 1, 1)], ["text:0-3"]],
    ["reversed span", "abc", 0, [finding("x", 2, 1)], ["text:0-3"]],
    ["no findings", "abc", 4, [], ["text:4-7"]],
    ["empty paragraph", "", 2, [finding("x", 0, 5)], []],
  ])("%s", (_, text, offset, detections, expected) => {
    const segments = segmentText(text, offset, detections);
    expect(describe_(segments)).toEqual(expected);
    // The pieces cover the text exactly, in order, with their own characters.
    expect(segments.map((s) => s.text).join("")).toBe(text);
    for (const s of segments) expect(s.text).toBe(text.slice(s.start - offset, s.end - offset));
  });

  it("cuts a finding across a line feed into one mark per paragraph", () => {
    const text = "0123456789\nabcdef";
    const x = finding("x", 8, 14);
    const marks = [...splitParagraphs(text)].flatMap((p) =>
      segmentText(p.text, p.start, paragraphDetections(p, [x])).filter((s) => s.type === "detection"),
    );
    expect(marks.map((s) => [s.start, s.end, s.text])).toEqual([
      [8, 10, "89"],
      [11, 14, "abc"],
    ]);
  });

  it("keeps UTF-16 offsets through surrogate pairs", () => {
    const text = "Hi 😀 Jo";
    const segments = segmentText(text, 0, [finding("j", 6, 8)]);
    expect(segments.map((s) => s.text)).toEqual(["Hi 😀 ", "Jo"]);
  });
});

describe("paragraphAt", () => {
  const paragraphs = splitParagraphs("ab\ncd\n\nef");
  it.each([
    [0, 0],
    [2, 0],
    [3, 1],
    [6, 2],
    [7, 3],
    [99, 3],
    [-1, 0],
  ])("offset %i is in paragraph %i", (offset, index) => {
    expect(paragraphAt(paragraphs, offset)?.index).toBe(index);
  });
});

describe("spansStartingIn", () => {
  // Lines: "ab cd" 0-5, "" 6-6, "ef" 7-9, "gh ij" 10-15.
  const paragraphs = splitParagraphs("ab cd\n\nef\ngh ij");
  const spans: Span[] = [
    { start: 0, end: 2 },
    { start: 3, end: 5 },
    { start: 7, end: 9 },
    { start: 10, end: 12 },
    { start: 13, end: 15 },
  ];
  it.each<[string, number[], number[]]>([
    ["one line", [3], [3, 4]],
    ["lines given out of order", [3, 0], [0, 1, 3, 4]],
    ["an empty line holds none", [1], []],
    ["a line past the text holds none", [9], []],
    ["all lines", [0, 1, 2, 3], [0, 1, 2, 3, 4]],
  ])("%s", (_, lines, expected) => {
    expect(spansStartingIn(spans, paragraphs, new Set(lines))).toEqual(expected);
  });
});
