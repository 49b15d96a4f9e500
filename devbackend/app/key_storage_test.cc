#include "app/key_storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/backend_process.h"

namespace devbackend {
namespace {

class KeyStorageTest : public ::testing::Test {
 protected:
  std::filesystem::path key_file() const { return dir_ / "database.key"; }
  std::optional<std::string> entry() { return secrets_->Read(kDataKeyEntry).value(); }

  const testing::TempDataDir data_dir_;
  const std::filesystem::path& dir_ = data_dir_.path();
  std::shared_ptr<InMemorySecretStore> secrets_ = std::make_shared<InMemorySecretStore>();
};

TEST_F(KeyStorageTest, AFirstStartMakesAKeyAndFindsItAgain) {
  KeyStorage keys(secrets_, dir_);
  const std::optional<DataKey> made = keys.Load();
  ASSERT_TRUE(made);
  EXPECT_EQ(entry(), made->Text());
  EXPECT_EQ(keys.Load()->Text(), made->Text());
  EXPECT_FALSE(keys.unreachable());
}

// The key file of an earlier version moves into the credential store: the
// file goes only once the store holds its key; a store that does not take it
// leaves the file for the next start.
TEST_F(KeyStorageTest, AKeyFileOfAnEarlierVersionMovesIntoTheStore) {
  const std::string old_key = DataKey::Generate().Text();
  std::ofstream(key_file()) << old_key;
  ASSERT_TRUE(secrets_->Write(kDataKeyEntry, DataKey::Generate().Text()).ok());

  secrets_->SetUnavailable(true);
  KeyStorage keys(secrets_, dir_);
  EXPECT_FALSE(keys.Load());
  EXPECT_TRUE(keys.unreachable());
  EXPECT_TRUE(std::filesystem::exists(key_file()));

  secrets_->SetUnavailable(false);
  const std::optional<DataKey> moved = keys.Load();
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Text(), old_key) << "the file's key belongs with the data beside it";
  EXPECT_EQ(entry(), old_key);
  EXPECT_FALSE(std::filesystem::exists(key_file()));
  EXPECT_FALSE(keys.unreachable());
}

// Where the store answers but holds no key, the data waits for a restore
// (no key, but the store is not to blame); a garbled key file stays, as it
// may be the only copy.
TEST_F(KeyStorageTest, WhatHoldsNoKeyIsLeftAlone) {
  std::ofstream(key_file()) << "not a key";
  ASSERT_TRUE(secrets_->Write(kDataKeyEntry, "garbage").ok());
  KeyStorage keys(secrets_, dir_);
  EXPECT_FALSE(keys.Load());
  EXPECT_FALSE(keys.unreachable());
  EXPECT_EQ(entry(), "garbage");
  EXPECT_TRUE(std::filesystem::exists(key_file()));
}

// A store that does not answer is tried again, but not by every request: a
// retry waits for the pause, and none is made while the store answers.
TEST_F(KeyStorageTest, AnUnreachableStoreIsTriedAgainAfterAPause) {
  secrets_->SetUnavailable(true);
  KeyStorage keys(secrets_, dir_);
  EXPECT_FALSE(keys.Load());
  EXPECT_TRUE(keys.unreachable());
  secrets_->SetUnavailable(false);
  EXPECT_FALSE(keys.Retry()) << "within the pause";
  EXPECT_FALSE(entry()) << "nothing was made";

  std::optional<DataKey> key;
  for (auto deadline = std::chrono::steady_clock::now() + 10 * KeyStorage::kRetryPause;
       !key && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    key = keys.Retry();
  }
  ASSERT_TRUE(key);
  EXPECT_EQ(entry(), key->Text());
  EXPECT_FALSE(keys.unreachable());
  EXPECT_FALSE(keys.Retry()) << "the store answers";
}

}  // namespace
}  // namespace devbackend
