import { placeholderSegments, type TextSegment } from "./placeholderSegments";

const mark = (text: string): TextSegment => ({ text, isPlaceholder: true });
const plain = (text: string): TextSegment => ({ text, isPlaceholder: false });

describe("placeholderSegments", () => {
  it.each([
    ["[PERSON_1]"],
    ["[CASE_NUMBER_12]"],
    ["[A__7]"],
    ["[EMAIL_1234567890]"],
  ])("marks %s", (placeholder) => {
    expect(placeholderSegments(`Dear ${placeholder},`)).toEqual([plain("Dear "), mark(placeholder), plain(",")]);
  });

  it.each([
    ["[person_1]"],
    ["[PERSON1]"],
    ["[PERSON_]"],
    ["[ORG2_1]"],
    ["[PERSON_1a]"],
    ["[_PERSON_1]"],
    ["PERSON_1"],
    ["[ÄRZTIN_1]"],
    ["[PERSON_١]"],
  ])("leaves %s as plain text", (text) => {
    expect(placeholderSegments(`Dear ${text},`)).toEqual([plain(`Dear ${text},`)]);
  });

  it("marks placeholders at the start and the end without empty plain segments", () => {
    expect(placeholderSegments("[PERSON_1] wrote to [EMAIL_2]")).toEqual([
      mark("[PERSON_1]"),
      plain(" wrote to "),
      mark("[EMAIL_2]"),
    ]);
  });

  it("keeps adjacent placeholders apart and the text between them whole", () => {
    expect(placeholderSegments("[PERSON_1][PERSON_2]\n\t[[IBAN_3]]")).toEqual([
      mark("[PERSON_1]"),
      mark("[PERSON_2]"),
      plain("\n\t["),
      mark("[IBAN_3]"),
      plain("]"),
    ]);
  });

  it("gives nothing for an empty text and one plain segment for a text without placeholders", () => {
    expect(placeholderSegments("")).toEqual([]);
    expect(placeholderSegments("No placeholders here.")).toEqual([plain("No placeholders here.")]);
  });

  it("gives the same segments on every call (no state left in the pattern)", () => {
    const text = "a [PERSON_1] b";
    expect(placeholderSegments(text)).toEqual(placeholderSegments(text));
  });
});
