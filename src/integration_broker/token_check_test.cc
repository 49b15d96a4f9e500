/*
 * Runs check_integration_token over a table of present, absent, empty, shorter, longer and
 * differing tokens, so that only an identical pair passes.
 */
#include "integration_broker/token_check.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(TokenCheckTest, PassesOnlyEqualPresentTokens) {
  // A 36-character token, the length the comparison expects.
  const std::string token = "0f0e1a2b-3c4d-4e5f-8a9b-0c1d2e3f4a5b";
  // The rows differ from the token in the first byte, in the last byte, or only in letter case, so
  // the match must be exact byte for byte.
  struct Case {
    std::optional<std::string> presented, expected;
    bool passes;
  } cases[] = {
      {token, token, true},
      {std::nullopt, token, false},
      {token, std::nullopt, false},
      {std::nullopt, std::nullopt, false},
      {"", token, false},
      {token.substr(0, 35), token, false},
      {token + "x", token, false},
      {"1" + token.substr(1), token, false},
      {token.substr(0, 35) + "c", token, false},
      {"0F0E1A2B-3C4D-4E5F-8A9B-0C1D2E3F4A5B", token, false},
  };
  for (const auto& c : cases) {
    // Views into each case's strings, with an absent string staying absent.
    std::optional<std::string_view> presented, expected;
    if (c.presented) presented = *c.presented;
    if (c.expected) expected = *c.expected;
    EXPECT_EQ(check_integration_token(presented, expected), c.passes) << c.presented.value_or("(none)") << " vs " << c.expected.value_or("(none)");
  }
}

}  // namespace
}  // namespace tavrin
