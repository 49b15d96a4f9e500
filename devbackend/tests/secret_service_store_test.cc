// The Secret Service store against a real GNOME Keyring (the test process's
// own, tests/private_keyring.h), where another client changes the entries
// while it reads them.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/backend_process.h"
#include "tests/private_keyring.h"

namespace devbackend::testing {
namespace {

// An entry removed between a read's search and its reading of the secret
// (by the backend's own move of a staged key, or by another client) is an
// entry that is not there, or the one written anew meanwhile: never a store
// that does not answer.
TEST(SecretServiceStoreTest, AReadMeetingAnEntryRemovedMeanwhileAnswersAsTheEntryNowIs) {
  const TempDataDir dir;
  const auto reader = KeyringOf(dir.path());
  const auto writer = KeyringOf(dir.path());
  std::atomic<bool> writing{true};
  std::thread changes([&] {
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(writer->Write("entry", "value").ok());
      ASSERT_TRUE(writer->Remove("entry").ok());
    }
    writing = false;
  });
  int reads = 0;
  while (writing) {
    const auto read = reader->Read("entry");
    ASSERT_TRUE(read.ok()) << "read " << reads << ": " << read.error().detail;
    if (read.value()) EXPECT_EQ(*read.value(), "value");
    ++reads;
  }
  changes.join();
}

}  // namespace
}  // namespace devbackend::testing
