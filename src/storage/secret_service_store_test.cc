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

// The keyring daemon is started again while the host runs (by the session,
// after it ended): the store's next call, a write as much as a read,
// reaches the new daemon, which knows nothing of the old one's session.
TEST(SecretServiceStoreTest, TheNextCallReachesAKeyringDaemonStartedAgain) {
  const struct Row {
    const char* name;
    bool write_first;
  } rows[] = {{"a write first", true}, {"a read first", false}};
  auto store = make_secret_service_store();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    {
      const testing::PrivateSecretService ended("secret-service-store-ended");
      if (!ended.unavailable().empty()) GTEST_SKIP() << ended.unavailable();
      ASSERT_TRUE(store->write_secret(kService, kAccount, "the old daemon's").ok());
    }
    const testing::PrivateSecretService started("secret-service-store-started");
    if (!started.unavailable().empty()) GTEST_SKIP() << started.unavailable();
    if (!row.write_first) {
      auto missing = store->read_secret(kService, kAccount);
      ASSERT_TRUE(missing.ok()) << missing.error().message();
      EXPECT_FALSE(missing.value()) << "its keyring is a new one";
    }
    auto written = store->write_secret(kService, kAccount, row.name);
    ASSERT_TRUE(written.ok()) << written.error().message();
    auto read = store->read_secret(kService, kAccount);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read.value(), row.name);
  }
}

// A locked keyring reads as locked, never as one without the setting, until
// it is unlocked. The read asks to unlock it with a prompt, which on the
// private bus has no display and fails at once, as a dismissed one does.
// One keyring for every row, each row starting with it unlocked: after the
// daemon is started again in the first row, the reads and writes of both
// rows show that the store reaches the new daemon, though libsecret's
// connection went to the old one.
TEST(SecretServiceStoreTest, LockedKeyringReadsAsLockedUntilUnlocked) {
  using testing::PrivateSecretService;
  const struct Row {
    const char* name;
    webframe::Status (PrivateSecretService::*lock)();
  } rows[] = {
      {"daemon started again, its keyring loaded locked from disk", &PrivateSecretService::restart_locked_from_disk},
      {"keyring locked while the daemon runs", &PrivateSecretService::lock},
  };
  PrivateSecretService keyring("secret-service-store-locked");
  if (!keyring.unavailable().empty()) GTEST_SKIP() << keyring.unavailable();
  auto store = make_secret_service_store();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A text of the row's own: what is read after the unlock is this row's
    // write, not an earlier one.
    const std::string setting = std::string(R"({"enabled":true,"written":")") + row.name + R"("})";
    auto written = store->write_secret(kService, kAccount, setting);
    ASSERT_TRUE(written.ok()) << written.error().message();
    auto locking = (keyring.*row.lock)();
    ASSERT_TRUE(locking.ok()) << locking.error().message();
    auto locked = store->read_secret(kService, kAccount);
    ASSERT_TRUE(locked.is_error()) << (locked.value() ? "read " + *locked.value() : "read as no entry");
    EXPECT_EQ(locked.error().message(), "the keyring is locked");
    auto unlocking = keyring.unlock();
    ASSERT_TRUE(unlocking.ok()) << unlocking.error().message();
    auto read = store->read_secret(kService, kAccount);
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read.value(), setting);
  }
}

}  // namespace
}  // namespace tavrin
