#include "security/data_key.h"

#include <gtest/gtest.h>

namespace devbackend {
namespace {

TEST(DataKeyTest, TextFormReadsBackAsTheSameKey) {
  const DataKey key = DataKey::Generate();
  const std::string text = key.Text();
  EXPECT_EQ(text.size(), 48u);
  auto read = DataKey::FromText(text);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().check_value(), key.check_value());
  EXPECT_NE(DataKey::Generate().check_value(), key.check_value());
}

TEST(DataKeyTest, TextsThatAreNoKey) {
  const std::string text = DataKey::Generate().Text();
  std::string typo = text;
  typo[10] = typo[10] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    std::string text;
    bool key;
  };
  const Case cases[] = {
      {"as written", text, true},
      {"wrapped over lines with spaces around",
       " " + text.substr(0, 20) + "\r\n" + text.substr(20) + "\n", true},
      {"one character mistyped", typo, false},
      {"cut short", text.substr(0, 44), false},
      {"one character more", text + "A", false},
      {"empty", "", false},
      {"not base64", std::string(48, '*'), false},
      {"url-safe alphabet", std::string(47, '-') + "A", false},
      {"32 bytes without checksum", "q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq80=", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = DataKey::FromText(c.text);
    EXPECT_EQ(read.ok(), c.key);
    if (!read.ok()) {
      EXPECT_EQ(read.error().code, "INVALID_ENCRYPTION_KEY");
    }
  }
}

TEST(DataKeyTest, SealedValuesOpenOnlyWithTheirKeyAndPlace) {
  const DataKey key = DataKey::Generate();
  const std::string sealed = key.Seal("Paul Weber", "documents.text/1");
  EXPECT_EQ(sealed.find("Paul"), std::string::npos);
  EXPECT_NE(key.Seal("Paul Weber", "documents.text/1"), sealed) << "a fresh nonce each time";
  EXPECT_EQ(key.Open(sealed, "documents.text/1"), "Paul Weber");
  EXPECT_EQ(key.Open(sealed, "documents.text/2"), std::nullopt);
  EXPECT_EQ(DataKey::Generate().Open(sealed, "documents.text/1"), std::nullopt);
  std::string altered = sealed;
  altered.back() ^= 1;
  EXPECT_EQ(key.Open(altered, "documents.text/1"), std::nullopt);
  EXPECT_EQ(key.Open("short", "documents.text/1"), std::nullopt);
  EXPECT_EQ(key.Open(key.Seal("", "p"), "p"), "");
}

TEST(DataKeyTest, DigestsAndSignaturesDependOnTheKey) {
  const DataKey key = DataKey::Generate();
  const DataKey same = DataKey::FromText(key.Text()).value();
  const DataKey other = DataKey::Generate();
  EXPECT_EQ(key.Digest("Paul Weber"), same.Digest("Paul Weber"));
  EXPECT_NE(key.Digest("Paul Weber"), other.Digest("Paul Weber"));
  const std::string signature = key.Sign("head 7");
  EXPECT_TRUE(same.Verify(signature, "head 7"));
  EXPECT_FALSE(key.Verify(signature, "head 8"));
  EXPECT_FALSE(other.Verify(signature, "head 7"));
  EXPECT_FALSE(key.Verify("", "head 7"));
}

}  // namespace
}  // namespace devbackend
