/*
 * Checks SameBytes on values that match, differ at the first or last byte, are a prefix, are empty
 * or differ after a NUL.
 */
#include "security/same_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace devbackend {
namespace {

TEST(SameBytesTest, AnswersWhetherTwoValuesAreAlike) {
  const std::string mac(32, '\x5a');
  std::string first_differs = mac;
  first_differs.front() = '\x5b';
  std::string last_differs = mac;
  last_differs.back() = '\x00';
  struct Case {
    const char* name;
    std::string a;
    std::string b;
    bool same;
  };
  // Each string in the NUL case is built with an explicit length of 4, so it keeps the bytes after
  // the NUL that a C-string constructor would drop.
  const Case cases[] = {
      {"alike", mac, mac, true},
      {"the first byte differs", mac, first_differs, false},
      {"the last byte differs", mac, last_differs, false},
      {"one is the other's beginning", mac, mac.substr(0, 31), false},
      {"both empty", "", "", true},
      {"one empty", mac, "", false},
      {"alike but for a NUL inside", std::string("ab\0c", 4), std::string("ab\0d", 4), false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(SameBytes(test.a, test.b), test.same);
    // Every case also runs with its arguments swapped, so the answer must not depend on their
    // order.
    EXPECT_EQ(SameBytes(test.b, test.a), test.same);
  }
}

}  // namespace
}  // namespace devbackend
