/*
 * One table runs ParseThreshold over numbers, decimal strings and other JSON kinds. Only finite
 * values from 0 to 1 must come back, and every other input must give nothing.
 */
#include "core/threshold.h"

#include <gtest/gtest.h>

#include <limits>

namespace devbackend {
namespace {

TEST(ThresholdTest, OnlyFiniteValuesFromZeroToOnePass) {
  struct Case {
    Json given;
    std::optional<double> read;
  };
  // "1.0000000000000002" parses to the smallest double above 1, so the upper bound is checked
  // without any tolerance. The string cases also check that NaN and infinity spellings, blanks and
  // a decimal comma are rejected.
  const Case cases[] = {
      {"0.5", 0.5},
      {"0", 0.0},
      {"1", 1.0},
      {"0.75", 0.75},
      {"1e-1", 0.1},
      {0.65, 0.65},
      {1, 1.0},
      {"NaN", std::nullopt},
      {"nan", std::nullopt},
      {"-nan", std::nullopt},
      {"nan(123)", std::nullopt},
      {"inf", std::nullopt},
      {"-inf", std::nullopt},
      {"infinity", std::nullopt},
      {"1e400", std::nullopt},
      {"-0.1", std::nullopt},
      {"1.01", std::nullopt},
      {"1.0000000000000002", std::nullopt},
      {"", std::nullopt},
      {" 0.5", std::nullopt},
      {"0.5 ", std::nullopt},
      {"0,5", std::nullopt},
      {"abc", std::nullopt},
      {-0.1, std::nullopt},
      {1.5, std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {Json::array({0.5}), std::nullopt},
  };
  for (const Case& c : cases) {
    // dump() prints the JSON input, so a failing case names what was given.
    EXPECT_EQ(ParseThreshold(c.given), c.read) << c.given.dump();
  }
}

}  // namespace
}  // namespace devbackend
