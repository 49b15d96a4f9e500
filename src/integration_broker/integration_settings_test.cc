/*
 * Checks the setting's text format in both directions, plus start-up loading and saving against
 * MemoryCredentialStore. The parse cases fix which texts give a value: a single boolean enabled,
 * with other members ignored and a one-element array accepted. Duplicate keys, trailing text, a
 * wrong type, non-JSON and empty input give nothing.
 */
#include "integration_settings.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(IntegrationSettingsTest, ParsesStoredTexts) {
  const std::pair<std::string, std::optional<bool>> cases[] = {
      {R"({"enabled":true})", true},
      {R"({"enabled":false})", false},
      {R"( {"enabled": true, "unknown": {"x": [1]}} )", true},
      {R"([true])", true},
      {R"({})", std::nullopt},
      {R"({"enabled":"true"})", std::nullopt},
      {R"({"enabled":true,"enabled":false})", std::nullopt},
      {R"({"enabled":true} trailing)", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, enabled] : cases) {
    auto settings = parse_integration_settings(text);
    // A failed parse compares as nullopt, so the expected column keeps off apart from unreadable.
    EXPECT_EQ(settings ? std::optional<bool>(settings->enabled) : std::nullopt, enabled) << text;
  }
}

TEST(IntegrationSettingsTest, WritesCompactJson) {
  EXPECT_EQ(integration_settings_text({true}), R"({"enabled":true})");
  EXPECT_EQ(integration_settings_text({false}), R"({"enabled":false})");
}

TEST(IntegrationSettingsTest, StartUpReadingTurnsEveryFailureIntoOff) {
  MemoryCredentialStore store;
  EXPECT_FALSE(load_integration_settings(store)) << "no entry";

  ASSERT_TRUE(store.write(kIntegrationSettingsService, kIntegrationSettingsAccount, "garbage").ok());
  EXPECT_FALSE(load_integration_settings(store)) << "unreadable text";

  ASSERT_TRUE(save_integration_settings(store, false).ok());
  EXPECT_FALSE(load_integration_settings(store)) << "stored off";

  ASSERT_TRUE(save_integration_settings(store, true).ok());
  auto token = load_integration_settings(store);
  ASSERT_TRUE(token) << "stored on";
  // 36 characters is the length of hyphenated UUID text: 32 hex digits and 4 hyphens.
  EXPECT_EQ(token->size(), 36u);
  // Two loads of the same stored on setting must answer different tokens.
  EXPECT_NE(load_integration_settings(store), token) << "a fresh token every start";

  // Only reads fail here; the on entry written just before is still present, so the off result
  // comes from the failure.
  store.fail_reads("the keyring is locked");
  EXPECT_FALSE(load_integration_settings(store)) << "store error";
}

TEST(IntegrationSettingsTest, SavingNamesTheStoresError) {
  MemoryCredentialStore store;
  ASSERT_TRUE(save_integration_settings(store, true).ok());
  EXPECT_EQ(store.entry("tavrin-native", "integration-settings-v1"), R"({"enabled":true})");
  store.fail_writes("no access to the keyring");
  auto saved = save_integration_settings(store, false);
  ASSERT_TRUE(saved.is_error());
  EXPECT_EQ(saved.error().message(), "OS credential store error: no access to the keyring");
  // A failed write leaves the earlier entry as it was.
  EXPECT_EQ(store.entry("tavrin-native", "integration-settings-v1"), R"({"enabled":true})");
}

}  // namespace
}  // namespace tavrin
