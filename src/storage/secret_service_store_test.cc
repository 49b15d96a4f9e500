#include <gtest/gtest.h>

#include "storage/credential_store.h"
#include "testing/private_secret_service.h"

namespace tavrin {
namespace {

// The entry the integration setting lives in.
const std::string kService = "tavrin-native";
const std::string kAccount = "integration-settings-v1";

// Writes and reads back through a real Secret Service: a private D-Bus
// session with its own unlocked GNOME Keyring, so the test neither needs nor
// touches the user's keyring.
TEST(SecretServiceStoreTest, RoundTripThroughGnomeKeyring) {
  const testing::PrivateSecretService keyring("secret-service-store");
  if (!keyring.unavailable().empty()) GTEST_SKIP() << keyring.unavailable();
  auto store = make_secret_service_store();
  auto missing = store->read_secret(kService, kAccount);
  ASSERT_TRUE(missing.ok()) << missing.error().message();
  EXPECT_FALSE(missing.value());
  ASSERT_TRUE(store->write_secret(kService, kAccount, R"({"enabled":true})").ok());
  auto first = store->read_secret(kService, kAccount);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(first.value(), R"({"enabled":true})");
  ASSERT_TRUE(store->write_secret(kService, kAccount, R"({"enabled":false})").ok());
  ASSERT_TRUE(store->write_secret(kService, "another-account", "x").ok());
  auto read = store->read_secret(kService, kAccount);
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(read.value(), R"({"enabled":false})");
}

}  // namespace
}  // namespace tavrin
