/*
 * Checks read_integration_enabled over a table of stored texts, where only an object with a
 * boolean enabled set to true turns it on. It also checks that an unreachable in-memory store and
 * a Secret Service on a nonexistent session bus both read as off.
 */
#include "integration_setting.h"

#include <gtest/gtest.h>
#include <glib.h>

namespace tavrin {
namespace {

// Each row gets a fresh store; with no secret in a row, nothing is written, so the entry is
// missing.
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
  };
  for (const Row& row : rows) {
    // Names the row in any failure message, since all rows share one test.
    SCOPED_TRACE(row.name);
    InMemoryCredentialStore store;
    if (row.secret) {
      ASSERT_TRUE(store.write_secret(kIntegrationCredentialService, kIntegrationCredentialAccount, *row.secret).ok());
    }
    EXPECT_EQ(read_integration_enabled(store), row.enabled);
  }
}

TEST(IntegrationSettingTest, UnreachableStoreMeansOff) {
  InMemoryCredentialStore store;
  ASSERT_TRUE(store.write_secret(kIntegrationCredentialService, kIntegrationCredentialAccount, R"({"enabled":true})").ok());
  // The entry holds true, so off here can only come from the injected failure.
  store.fail("no secret service");
  EXPECT_FALSE(read_integration_enabled(store));
}

TEST(IntegrationSettingTest, NoSecretServiceOnTheBusMeansOff) {
  // A session bus that does not exist: libsecret fails at once.
  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavrin-test-bus", TRUE);
  // The bus address points to a path that does not exist, so the lookup fails rather than finding
  // no entry, as the is_error check confirms.
  auto store = make_secret_service_store();
  EXPECT_TRUE(store->read_secret(kIntegrationCredentialService, kIntegrationCredentialAccount).is_error());
  EXPECT_FALSE(read_integration_enabled(*store));
}

}  // namespace
}  // namespace tavrin
