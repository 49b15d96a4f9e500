/*
 * Checks round trips from parse to print, refusal of malformed versions, and precedence over an
 * ascending list.
 */
#include "webframe/semver.h"

#include <gtest/gtest.h>

namespace webframe {
namespace {

TEST(SemVerTest, ParsesAndPrints) {
  for (const char* text : {"1.0.8", "0.0.0", "2.1.0-rc.1+build.5", "1.2.3-alpha", "10.20.30+meta"}) {
    SCOPED_TRACE(text);
    auto version = SemVer::parse(text);
    ASSERT_TRUE(version.ok());
    EXPECT_EQ(version.value().to_string(), text);
  }
  auto v = SemVer::parse("1.0.8").value();
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 0u);
  EXPECT_EQ(v.patch, 8u);
}

TEST(SemVerTest, RejectsInvalid) {
  // Covers an empty pre-release ("1.0.0-"), a numeric pre-release with a leading zero
  // ("1.0.0-01"), empty build metadata, a "v" prefix and an empty core part.
  for (const char* text : {"", "1", "1.0", "1.0.x", "01.0.0", "1.0.0-", "1.0.0-01", "1.0.0+", "v1.0.0", "1..0"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(SemVer::parse(text).is_error());
  }
}

TEST(SemVerTest, Precedence) {
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.8", "1.1.0", "2.0.0"};
  // Each neighbour must be strictly lower. This covers numeric against alphanumeric parts, part
  // counts, "11" above "2" and a release above its pre-releases.
  for (size_t i = 1; i < std::size(ascending); ++i) {
    SCOPED_TRACE(ascending[i]);
    EXPECT_LT(SemVer::parse(ascending[i - 1]).value(), SemVer::parse(ascending[i]).value());
  }
  EXPECT_EQ(SemVer::parse("1.0.0+a").value(), SemVer::parse("1.0.0+b").value());
}

}  // namespace
}  // namespace webframe
