import { findSearchMatches } from "./searchMatches";

const plain = { caseSensitive: false, wholeWord: false };
const word = { caseSensitive: false, wholeWord: true };
const exact = { caseSensitive: true, wholeWord: false };

function spans(text: string, query: string, options = plain): Array<[number, number]> {
  return findSearchMatches(text, query, options).map((m) => [m.start, m.end]);
}

describe("findSearchMatches", () => {
  it.each<[string, string, string, typeof plain, Array<[number, number]>]>([
    ["empty query", "abc", "", plain, []],
    ["a literal dot, never another character", "a.b axb a.b", "a.b", plain, [[0, 3], [8, 11]]],
    ["other syntax characters are literal too", "(1+1)*[x]|$^{y}\\", "(1+1)*[x]|$^{y}\\", plain, [[0, 16]]],
    ["case folded without match case", "Anna ANNA anna", "anna", plain, [[0, 4], [5, 9], [10, 14]]],
    ["exact with match case", "Anna ANNA anna", "anna", exact, [[10, 14]]],
    ["k matches the Kelvin sign", "\u212a k K", "k", plain, [[0, 1], [2, 3], [4, 5]]],
    ["SS does not match ß", "Straße STRASSE", "STRASSE", plain, [[7, 14]]],
    ["ß does not match ss", "Strasse", "ß", plain, []],
    ["no overlap: aa in aaa", "aaa", "aa", plain, [[0, 2]]],
    ["whole word drops aa in aaa", "aaa", "aa", word, []],
    ["whole word between blanks", "an an", "an", word, [[0, 2], [3, 5]]],
    ["not inside a longer word", "plan and", "an", word, []],
    ["not before an underscore", "an_x", "an", word, []],
    ["not after an underscore", "x_an", "an", word, []],
    ["not before a digit", "an1", "an", word, []],
    ["not next to a number of another script", "an\u0663", "an", word, []],
    ["next to an astral letter it is a whole word", "\u{1d400}an\u{1d400}", "an", word, [[2, 4]]],
    ["umlauts are letters", "änd", "nd", word, []],
    ["offsets in code units after an emoji", "😀 Anna", "anna", plain, [[3, 7]]],
    ["the three sigmas are one letter", "σ ς Σ", "Σ", plain, [[0, 1], [2, 3], [4, 5]]],
    ["a capital I with dot is not i (and keeps the offsets)", "İi Ii", "i", plain, [[1, 2], [3, 4], [4, 5]]],
    ["umlauts fold in a mostly plain text", "Die ÄRZTIN und die Ärztin", "ärztin", plain, [[4, 10], [19, 25]]],
    ["astral letters fold by code point", "\u{10400}\u{10428}", "\u{10428}", plain, [[0, 2], [2, 4]]],
  ])("%s", (_name, text, query, options, expected) => {
    expect(spans(text, query, options)).toEqual(expected);
  });
});
