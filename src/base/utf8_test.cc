/*
 * Checks is_valid_utf8 against a table of well-formed and ill-formed byte strings, and how many
 * replacement marks utf8_lossy gives each bad stretch.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Utf8Test, ValidityTable) {
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii", true},
      {"gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {std::string("nul\0inside", 10), true},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE2\x82", false},          // cut short
      {"\x80", false},              // lone continuation
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

TEST(Utf8Test, LossyReplacesEachMaximalBadPrefixOnce) {
  EXPECT_EQ(utf8_lossy("ok \xC3\xBC"), "ok \xC3\xBC");
  EXPECT_EQ(utf8_lossy("a\xE2\x82z"), "a\xEF\xBF\xBDz");                    // one prefix, one mark
  // After 0xE0 the second byte must be at least 0xA0, so 0x80 ends the prefix at one byte: the
  // lead and the stray continuation each become a mark.
  EXPECT_EQ(utf8_lossy("\xE0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");             // no valid prefix: two
  EXPECT_EQ(utf8_lossy("x\xFFy\xF0\x9F\x98"), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tavrin
