/*
 * Checks the text helpers against hand-counted byte strings. Utf16Index is checked in both
 * directions: offsets that fall between surrogate halves or past the end must give nothing. The
 * tests also cover UTF-8 validation, decoding of text files with a byte-order mark or Latin-1
 * bytes, surface normalization, and label canonicalization.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace devbackend {
namespace {

// Offsets of the sample: ä takes bytes 0–2 and unit 0. The emoji takes bytes 2–6 and units 1–3. CR
// is byte 6, unit 3; LF is byte 7, unit 4; x is byte 8, unit 5. The end is byte 9, unit 6.
TEST(Utf16IndexTest, CountsAstralCharactersTwiceAndCarriageReturnsOnce) {
  // ä (2 bytes, 1 unit), 😀 (4 bytes, 2 units), CR, LF, x.
  const std::string text = "\xC3\xA4\xF0\x9F\x98\x80\r\nx";
  const Utf16Index index(text);
  EXPECT_EQ(index.utf16_length(), 6u);
  EXPECT_EQ(Utf16Length(text), 6u);
  struct Case {
    size_t byte;
    size_t unit;
  };
  // Each pair is checked both ways, so ToByte must invert ToUtf16 at every character start and at
  // the end.
  for (const Case& c : {Case{0, 0}, Case{2, 1}, Case{6, 3}, Case{7, 4}, Case{8, 5}, Case{9, 6}}) {
    EXPECT_EQ(index.ToUtf16(c.byte), c.unit) << "byte " << c.byte;
    EXPECT_EQ(index.ToByte(c.unit), c.byte) << "unit " << c.unit;
  }
  EXPECT_EQ(index.ToByte(2), std::nullopt) << "between the halves of the emoji";
  EXPECT_EQ(index.ToByte(7), std::nullopt) << "past the end";
}

// 500 characters span several 64-character checkpoints, so lookups must work from checkpoints and
// not only from offset 0.
TEST(Utf16IndexTest, AgreesWithACharacterByCharacterCountOverLongTexts) {
  // Several checkpoints' worth of mixed one- to four-byte characters.
  std::string text;
  // Index i gives the emoji when i is a multiple of 7, otherwise ä when it is a multiple of 3,
  // otherwise a.
  for (int i = 0; i < 500; ++i) text += i % 7 == 0 ? "\xF0\x9F\x98\x80" : i % 3 == 0 ? "\xC3\xA4" : "a";
  const Utf16Index index(text);
  size_t unit = 0;
  for (size_t byte = 0; byte <= text.size();) {
    ASSERT_EQ(index.ToUtf16(byte), unit) << byte;
    ASSERT_EQ(index.ToByte(unit), byte) << unit;
    if (byte == text.size()) break;
    const auto lead = static_cast<unsigned char>(text[byte]);
    // The sample holds only one-, two- and four-byte characters, so the lead byte alone gives the
    // length.
    const size_t len = lead >= 0xF0 ? 4 : lead >= 0xC0 ? 2 : 1;
    if (len == 4) {
      // The unit after the first half of a four-byte character lies inside its surrogate pair.
      EXPECT_EQ(index.ToByte(unit + 1), std::nullopt) << unit + 1;
    }
    unit += len == 4 ? 2 : 1;
    byte += len;
  }
  EXPECT_EQ(index.utf16_length(), unit);
  // Empty text still has one valid offset: unit 0 maps to byte 0.
  EXPECT_EQ(Utf16Index("").ToByte(0), 0u);
}

TEST(TextTest, ValidatesUtf8) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // Invalid cases: a truncated two-byte sequence, an overlong form, an encoded surrogate, a value
  // above U+10FFFF, and a byte that never occurs in UTF-8.
  for (const Case& c : {Case{"plain", true}, Case{"\xC3\xA4", true}, Case{"\xF0\x9F\x98\x80", true},
                        Case{"\xC3", false}, Case{"\xC0\xAF", false} /* overlong */,
                        Case{"\xED\xA0\x80", false} /* surrogate */, Case{"\xF4\x90\x80\x80", false},
                        Case{"\xFF", false}}) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(TextTest, DecodesTextFilesFromUtf8OrLatin1) {
  EXPECT_EQ(DecodeTextFile("\xEF\xBB\xBFHallo"), "Hallo");
  // A lone 0xFC is not valid UTF-8, so the file is read as Latin-1 and ü comes out as its two-byte
  // UTF-8 form.
  EXPECT_EQ(DecodeTextFile("M\xFCller"), "M\xC3\xBCller");
  EXPECT_EQ(DecodeTextFile("M\xC3\xBCller"), "M\xC3\xBCller");
}

TEST(TextTest, NormalizesSurfaces) {
  // The no-break space, the newline and the blanks merge into one blank.
  EXPECT_EQ(NormalizeSurface("  Anna\xC2\xA0\n  SCHMIDT "), "anna schmidt");
  EXPECT_EQ(NormalizeSurface("\xC3\x84RZTIN \xC3\x96ZT\xC3\x9CRK"), "\xC3\xA4rztin \xC3\xB6zt\xC3\xbcrk");
  EXPECT_EQ(NormalizeSurface(" \t "), "");
  // Six bytes hold two code points.
  EXPECT_EQ(CodePointCount("\xC3\xA4\xF0\x9F\x98\x80"), 2u);
}

TEST(TextTest, CanonicalLabelsSpellOutUmlautsAndUpperCase) {
  EXPECT_EQ(CanonicalLabel(" mandant "), "MANDANT");
  // ü is spelled UE and the underscore is kept.
  EXPECT_EQ(CanonicalLabel("M\xC3\xBCller_a"), "MUELLER_A");
  EXPECT_EQ(CanonicalLabel("Stra\xC3\x9F" "e"), "STRASSE");
  EXPECT_EQ(CanonicalLabel("A1"), "A1");
}

}  // namespace
}  // namespace devbackend
