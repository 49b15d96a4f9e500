/*
 * Table-driven checks that read_integration_enabled reports on only for stored texts accepted as
 * holding one boolean enabled, and that save_integration_enabled writes compact JSON and puts a
 * fixed prefix before store errors. A failing store reads as off, whether it is the in-memory
 * store or a Secret Service store on a session bus that does not exist.
 */
#include "integration_broker/integration_setting.h"

#include <gtest/gtest.h>
#include <glib.h>

namespace tavrin {
namespace {

TEST(IntegrationSettingTest, Table) {
  struct Row {
    const char* name;
    std::optional<std::string> secret;
    bool enabled;
  } rows[] = {
      {"missing entry", std::nullopt, false},
      {"enabled", R"({"enabled":true})", true},
      {"disabled", R"({"enabled":false})", false},
      {"not JSON", "enabled", false},
      {"not an object", "true", false},
      {"enabled not a boolean", R"({"enabled":"true"})", false},
      {"no enabled key", R"({})", false},
      {"unknown member besides", R"( {"enabled": true, "unknown": {"x": [1]}} )", true},
      {"one-element array", R"([true])", true},
      {"enabled twice", R"({"enabled":true,"enabled":true})", false},
      {"text after the object", R"({"enabled":true} x)", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a new store, so a row without a secret sees no entry at all, which is the
    // missing-entry case, and no earlier row's secret carries over.
    InMemoryCredentialStore store;
    if (row.secret) {
      ASSERT_TRUE(store.write_secret(kIntegrationCredentialService, kIntegrationCredentialAccount, *row.secret).ok());
    }
    EXPECT_EQ(read_integration_enabled(store), row.enabled);
  }
}

TEST(IntegrationSettingTest, SavesCompactJsonAndNamesTheStoresError) {
  InMemoryCredentialStore store;
  ASSERT_TRUE(save_integration_enabled(store, true).ok());
  EXPECT_EQ(store.read_secret(kIntegrationCredentialService, kIntegrationCredentialAccount).value(),
            R"({"enabled":true})");
  ASSERT_TRUE(save_integration_enabled(store, false).ok());
  EXPECT_FALSE(read_integration_enabled(store));
  // After fail, the store reports this text, and the save result must carry it behind the "OS
  // credential store error: " prefix.
  store.fail("no access to the keyring");
  auto saved = save_integration_enabled(store, true);
  ASSERT_TRUE(saved.is_error());
  EXPECT_EQ(saved.error().message(), "OS credential store error: no access to the keyring");
}

TEST(IntegrationSettingTest, UnreachableStoreMeansOff) {
  InMemoryCredentialStore store;
  ASSERT_TRUE(store.write_secret(kIntegrationCredentialService, kIntegrationCredentialAccount, R"({"enabled":true})").ok());
  // The entry holds a valid on setting, so a false result can only come from the store failing.
  store.fail("no secret service");
  EXPECT_FALSE(read_integration_enabled(store));
}

TEST(IntegrationSettingTest, NoSecretServiceOnTheBusMeansOff) {
  // A session bus that does not exist: libsecret fails at once.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrin-test-bus", TRUE);
  // The store is made after the variable is set, so its lookups go to the missing bus; the raw
  // read must fail and the setting must read as off.
  auto store = make_secret_service_store();
  EXPECT_TRUE(store->read_secret(kIntegrationCredentialService, kIntegrationCredentialAccount).is_error());
  EXPECT_FALSE(read_integration_enabled(*store));
}

}  // namespace
}  // namespace tavrin
