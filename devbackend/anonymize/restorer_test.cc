/*
 * Checks that known placeholders are replaced, that unknown ones are kept and listed once, and
 * that text without matching tokens passes through unchanged.
 */
#include "anonymize/restorer.h"

#include <gtest/gtest.h>

namespace devbackend {
namespace {

TEST(RestorerTest, ReplacesKnownPlaceholdersAndListsUnknownOnes) {
  const std::map<std::string, std::string> table = {
      {"[PERSON_1]", "Anna Schmidt"}, {"[BANK_ACCOUNT_12]", "123"}, {"[MANDANT_1]", "ACME"}};
  // "[person_1]" (lower case) and "[PERSON1]" (no underscore) do not match the pattern, so they
  // are neither replaced nor listed; "[PERSON_9]" appears twice but is listed once.
  const RestoredText out = RestorePlaceholders(
      "[PERSON_1] wrote to [PERSON_9]; [PERSON_1][BANK_ACCOUNT_12] [person_1] [PERSON1] "
      "[PERSON_9] [MANDANT_1].",
      table);
  EXPECT_EQ(out.text,
            "Anna Schmidt wrote to [PERSON_9]; Anna Schmidt123 [person_1] [PERSON1] [PERSON_9] ACME.");
  // Two "[PERSON_1]", one "[BANK_ACCOUNT_12]" and one "[MANDANT_1]", including the adjacent pair.
  EXPECT_EQ(out.replacements_made, 4);
  EXPECT_EQ(out.unmatched_placeholders, std::vector<std::string>{"[PERSON_9]"});
}

TEST(RestorerTest, TextWithoutPlaceholdersStaysAsItIs) {
  // Neither the lower-case "[placeholders]" nor the empty "[]" fits the pattern.
  const RestoredText out = RestorePlaceholders("no [placeholders] here []", {});
  EXPECT_EQ(out.text, "no [placeholders] here []");
  EXPECT_EQ(out.replacements_made, 0);
  EXPECT_TRUE(out.unmatched_placeholders.empty());
}

}  // namespace
}  // namespace devbackend
