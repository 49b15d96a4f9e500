/*
 * Table tests for both check-digit functions, covering spacing, separators, wrong check digits,
 * too few characters, lower case and foreign characters.
 */
#include "detection/checksums.h"

#include <gtest/gtest.h>

namespace devbackend {
namespace {

TEST(ChecksumsTest, Iban) {
  struct Case {
    const char* iban;
    bool valid;
  };
  // Rejected cases: a changed check digit, too few characters, lower-case letters, and digits
  // where the country code belongs.
  for (const Case& c : {Case{"DE89 3704 0044 0532 0130 00", true}, Case{"DE89370400440532013000", true},
                        Case{"GB82 WEST 1234 5698 7654 32", true}, Case{"DE88 3704 0044 0532 0130 00", false},
                        Case{"DE89 3704", false}, Case{"de89370400440532013000", false},
                        Case{"1289370400440532013000", false}}) {
    EXPECT_EQ(IsValidIban(c.iban), c.valid) << c.iban;
  }
}

TEST(ChecksumsTest, Luhn) {
  struct Case {
    const char* number;
    bool valid;
  };
  // Hyphens are ignored like blanks. Twelve digits fall below the 13-digit minimum, even though
  // the check itself would pass.
  for (const Case& c : {Case{"4111 1111 1111 1111", true}, Case{"5500-0000-0000-0004", true},
                        Case{"4111 1111 1111 1112", false}, Case{"411111111111", false} /* 12 digits */,
                        Case{"4111a11111111111", false}}) {
    EXPECT_EQ(PassesLuhn(c.number), c.valid) << c.number;
  }
}

}  // namespace
}  // namespace devbackend
