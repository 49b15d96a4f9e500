// The database key against every answer a credential store gives: no key is
// ever made over data that needs another, and the data opens again once the
// store gives its key.

#include "app/key_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "storage/key_check.h"
#include "storage/sealed.h"
#include "tests/backend_process.h"
#include "tests/lock_watching_store.h"

namespace devbackend {
namespace {

using State = InMemorySecretStore::State;
using Answer = InMemorySecretStore::UnlockAnswer;

class KeyLoaderTest : public ::testing::Test {
 protected:
  KeyLoaderTest() {
    db_ = Database::Open(dir_ / "tavrin.db", std::nullopt, watched_).value();
    loader_ = std::make_shared<KeyLoader>(keys_, db_);
    watched_->Watch(db_);
  }
  ~KeyLoaderTest() override {
    EXPECT_EQ(watched_->calls_under_lock(), std::vector<std::string>{}) << "credential store calls under the lock";
  }

  // A new store, credential store and loader in `dir`, for a row of a table
  // of cases. Their calls are not watched for the database lock.
  void StartAfresh(const std::filesystem::path& dir) {
    secrets_ = std::make_shared<InMemorySecretStore>();
    keys_ = std::make_shared<KeyStorage>(secrets_, dir);
    db_ = Database::Open(dir / "tavrin.db", std::nullopt, secrets_).value();
    loader_ = std::make_shared<KeyLoader>(keys_, db_);
  }

  // A document sealed under `key`, with the key's check value, as a store
  // that was used with it holds them.
  void StoreDataUnder(const DataKey& key) {
    db_->With([&](Connection& c) {
      c.set_key(key);
      c.Execute(
          "INSERT INTO documents (id, project_id, mime_type, text, status, created_at) "
          "VALUES ('d', 'default', 'text/plain', ?, 'uploaded', '2024-01-01')",
          {Sealed(c, DocumentTextPlace("d"), "Anna Schmidt")});
      StoreKeyCheck(c, key);
      c.set_key(std::nullopt);
      return 0;
    });
  }

  // The text of the key in the entry `name`, or the entry's whole text
  // where it holds no key.
  std::optional<std::string> Entry(std::string_view name = kDataKeyEntry) {
    const State state = state_;
    secrets_->SetState(State::kUnlocked);
    std::optional<std::string> entry = secrets_->Read(name).value();
    secrets_->SetState(state);
    if (!entry) return std::nullopt;
    if (const std::optional<KeyEntry> parsed = ParseKeyEntry(*entry)) return parsed->key.Text();
    return entry;
  }
  void SetState(State state, Answer answer = Answer::kUnlocks) {
    state_ = state;
    secrets_->SetState(state, answer);
  }
  std::optional<std::string> HeldKey() {
    return db_->With([](Connection& c) { return c.key() ? std::optional(c.key()->Text()) : std::nullopt; });
  }
  KeyAccess Access() {
    return db_->With([](Connection& c) { return CheckKeyAccess(c); });
  }
  bool Unreachable() {
    return db_->With([](Connection& c) { return c.key_unreachable(); });
  }
  // Another request after the retry pause.
  void AwaitAfterPause() {
    std::this_thread::sleep_for(KeyLoader::kRetryPause + std::chrono::milliseconds(50));
    loader_->Await();
  }

  const testing::TempDataDir data_dir_;
  const std::filesystem::path& dir_ = data_dir_.path();
  std::shared_ptr<InMemorySecretStore> secrets_ = std::make_shared<InMemorySecretStore>();
  // The fixture's own store and database are watched for calls under the
  // lock; the tables that make their own per row are not.
  std::shared_ptr<testing::LockWatchingStore> watched_ = std::make_shared<testing::LockWatchingStore>(secrets_);
  std::shared_ptr<KeyStorage> keys_ = std::make_shared<KeyStorage>(watched_, dir_);
  std::shared_ptr<Database> db_;
  std::shared_ptr<KeyLoader> loader_;
  State state_ = State::kUnlocked;
};

TEST_F(KeyLoaderTest, AFirstStartMakesAKeyAndTheNextFindsIt) {
  loader_->Load();
  const std::optional<std::string> made = HeldKey();
  ASSERT_TRUE(made);
  EXPECT_EQ(Entry(), made);
  EXPECT_EQ(Access(), KeyAccess::kOpen);

  db_->With([](Connection& c) {
    c.set_key(std::nullopt);
    return 0;
  });
  loader_->Load();
  EXPECT_EQ(HeldKey(), made);
}

// Whatever the store answers, a store with data keeps waiting for its own
// key: nothing is made, nothing is written over the entry, and the data
// opens once the store gives the key.
TEST_F(KeyLoaderTest, NoKeyIsMadeOverDataWhateverTheStoreAnswers) {
  struct Case {
    const char* name;
    State state;
    Answer answer;
    bool entry;  // the data's key is stored
    bool opens_at_once;
  };
  const Case cases[] = {
      {"locked, and the user unlocks it", State::kLocked, Answer::kUnlocks, true, true},
      {"locked, and the user dismisses the prompt", State::kLocked, Answer::kDismisses, true, false},
      {"locked, and the prompt is cancelled", State::kLocked, Answer::kCancelled, true, false},
      {"a store that fails every call", State::kUnavailable, Answer::kUnlocks, true, false},
      {"no entry (a store moved here without its key)", State::kUnlocked, Answer::kUnlocks, false, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const testing::TempDataDir dir;
    StartAfresh(dir.path());
    const DataKey key = DataKey::Generate();
    StoreDataUnder(key);
    if (test.entry) {
      ASSERT_TRUE(keys_->StoreFirst(key).ok());
    }
    SetState(test.state, test.answer);

    loader_->Load();
    EXPECT_EQ(HeldKey().has_value(), test.opens_at_once);
    EXPECT_EQ(Entry(), test.entry ? std::optional(key.Text()) : std::nullopt) << "the entry is as it was";
    EXPECT_FALSE(Entry(kStagedKeyEntry));
    const std::string check = db_->With([](Connection& c) { return RecordedKeyCheck(c).value_or(""); });
    EXPECT_EQ(check, key.check_value()) << "the data still names its key";
    if (test.opens_at_once) continue;
    EXPECT_NE(Access(), KeyAccess::kOpen);

    // The store answers with the data's key now.
    SetState(State::kUnlocked);
    if (!test.entry) {
      // Nothing to try again: the store answered. A restore brings the key.
      AwaitAfterPause();
      EXPECT_FALSE(HeldKey());
      EXPECT_FALSE(Unreachable()) << "waits for a restore, not for the store";
      ASSERT_TRUE(keys_->StoreFirst(key).ok());
      loader_->Load();
    } else {
      AwaitAfterPause();
    }
    EXPECT_EQ(HeldKey(), key.Text());
    EXPECT_EQ(Access(), KeyAccess::kOpen);
  }
}

// A store that never held sealed data but records the check value of a key
// (its log and rules were kept under it) also waits for that key.
TEST_F(KeyLoaderTest, AStoreThatRecordsAKeyGetsNoNewOne) {
  db_->With([](Connection& c) {
    StoreKeyCheck(c, DataKey::Generate());
    return 0;
  });
  loader_->Load();
  EXPECT_FALSE(HeldKey());
  EXPECT_FALSE(Entry());
  EXPECT_FALSE(Unreachable());
}

// A crash between a key change's commit and the key's move into place: the
// staged key takes the entry's place where the database records it. Where
// it does not, the entry's key is held and the staged one kept: no key
// leaves the store on the word of the data directory.
TEST_F(KeyLoaderTest, AStagedKeyIsSettledByWhatTheDatabaseRecords) {
  for (const bool committed : {true, false}) {
    SCOPED_TRACE(committed ? "the change committed" : "the change did not commit");
    const DataKey old_key = DataKey::Generate();
    const DataKey new_key = DataKey::Generate();
    db_->With([&](Connection& c) {
      c.set_key(std::nullopt);
      StoreKeyCheck(c, committed ? new_key : old_key);
      return 0;
    });
    ASSERT_TRUE(keys_->StoreFirst(old_key).ok());
    ASSERT_TRUE(keys_->Stage(kStagedKeyEntry, KeptKey{new_key, 2}).ok());
    loader_->Load();
    const DataKey& expected = committed ? new_key : old_key;
    EXPECT_EQ(HeldKey(), expected.Text());
    EXPECT_EQ(Entry(), expected.Text());
    EXPECT_EQ(Entry(kStagedKeyEntry), committed ? std::nullopt : std::optional(new_key.Text()));
  }
}

// A staged key beside the entry, as a key change leaves it when its move
// into place fails or the process ends before it: it takes the entry's
// place where the stored data names it alone, and is kept otherwise. Where
// values open under both keys (rows of the old key copied back from an
// earlier copy of the store), the staged key, the newer, is held: a key
// restore's stays staged beside the entry, both kept; a deletion's is moved
// in, and the old key, a key of deleted data, retired. Where the files and
// the credential store disagree, neither key is held, both stay, and the
// data waits for its key. A staged key of an earlier change than the
// entry's is retired, whatever it opens.
TEST_F(KeyLoaderTest, AStagedKeyLeavesTheStoreOnlyOnceTheEntryHoldsIt) {
  struct Case {
    const char* name;
    bool entry;           // the entry holds the old key (change 1)
    bool sealed_old;      // a document is sealed under the old key
    bool sealed_staged;   // a document is sealed under the staged key
    const char* check;    // the check value: "old", "staged", or "edited"
    const char* held;     // "old", "staged", or nothing held
    bool beside = false;  // the staged key is held, and stays staged beside the entry
    bool deletes = false;      // the staged key is a deletion of all data's
    uint64_t staged_change = 2;  // the change the staged key belongs to
  };
  const Case cases[] = {
      {"the user's work sealed under the staged key, the check edited", true, false, true, "edited", "staged"},
      {"nothing sealed, the check edited", true, false, false, "edited", nullptr},
      {"values sealed under both keys", true, true, true, "staged", "staged", true},
      {"values sealed under both keys, the check naming the old key", true, true, true, "old", "staged", true},
      {"values sealed under both keys, the staged key a deletion's", true, true, true, "staged", "staged", false,
       true},
      {"the old key's data, the check naming the staged key", true, true, false, "staged", "old"},
      {"no entry, nothing sealed, no check", false, false, false, nullptr, "staged"},
      {"values sealed under both keys, the staged key of an earlier change", true, true, true, "old", "old", false,
       false, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const testing::TempDataDir dir;
    StartAfresh(dir.path());
    const DataKey old_key = DataKey::Generate();
    const DataKey staged = DataKey::Generate();
    if (test.entry) {
      ASSERT_TRUE(keys_->StoreFirst(old_key).ok());
    }
    ASSERT_TRUE(keys_->Stage(kStagedKeyEntry, KeptKey{staged, test.staged_change, test.deletes}).ok());
    db_->With([&](Connection& c) {
      for (const auto& [sealed, key, id] : {std::tuple(test.sealed_old, &old_key, "old"),
                                           std::tuple(test.sealed_staged, &staged, "staged")}) {
        if (!sealed) continue;
        c.set_key(*key);
        c.Execute(
            "INSERT INTO documents (id, project_id, mime_type, text, status, created_at) "
            "VALUES (?, 'default', 'text/plain', ?, 'uploaded', '2024-01-01')",
            {std::string(id), Sealed(c, DocumentTextPlace(id), "Anna Schmidt")});
      }
      c.set_key(std::nullopt);
      if (test.check) {
        const std::string check = std::string(test.check) == "old"      ? old_key.check_value()
                                  : std::string(test.check) == "staged" ? staged.check_value()
                                                                        : std::string(32, 'x');
        c.Execute("INSERT OR REPLACE INTO key_check (id, value) VALUES (1, ?)", {Blob{check}});
      }
      return 0;
    });

    loader_->Load();
    EXPECT_FALSE(Unreachable());
    if (!test.held) {
      EXPECT_FALSE(HeldKey());
      EXPECT_NE(Access(), KeyAccess::kOpen) << "the data waits for its key";
      EXPECT_EQ(Entry(), test.entry ? std::optional(old_key.Text()) : std::nullopt);
      EXPECT_EQ(Entry(kStagedKeyEntry), staged.Text()) << "both keys are kept";
      continue;
    }
    const bool staged_held = std::string(test.held) == "staged";
    const bool staged_kept = test.beside || (!staged_held && test.staged_change > 1);
    EXPECT_EQ(HeldKey(), (staged_held ? staged : old_key).Text());
    EXPECT_EQ(Access(), KeyAccess::kOpen);
    EXPECT_EQ(Entry(), (staged_held && !test.beside ? staged : old_key).Text());
    EXPECT_EQ(Entry(kStagedKeyEntry), staged_kept ? std::optional(staged.Text()) : std::nullopt);
    EXPECT_EQ(keys_->held_key_not_in_place(), test.beside) << "a backup of the key held is asked for";
  }
}

// The key file of an earlier version moves into the credential store where
// the store holds no entry for the directory: the file goes only once the
// store holds its key, and a store that does not answer leaves the file for
// the next try. Where the store holds an entry, the file stays where it is
// and the entry is kept, whatever the file's key opens.
TEST_F(KeyLoaderTest, AKeyFileOfAnEarlierVersionMovesIntoTheStoreOnlyWhereItHoldsNoEntry) {
  const DataKey old_key = DataKey::Generate();
  std::ofstream(dir_ / "database.key") << old_key.Text();
  StoreDataUnder(old_key);

  SetState(State::kUnavailable);
  loader_->Load();
  EXPECT_FALSE(HeldKey());
  EXPECT_TRUE(Unreachable());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "database.key"));

  SetState(State::kUnlocked);
  AwaitAfterPause();
  EXPECT_EQ(HeldKey(), old_key.Text()) << "the file's key belongs with the data beside it";
  EXPECT_EQ(Entry(), old_key.Text());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "database.key"));

  const DataKey entry_key = DataKey::Generate();
  ASSERT_TRUE(keys_->StoreFirst(entry_key).ok());
  std::ofstream(dir_ / "database.key") << old_key.Text();
  db_->With([](Connection& c) {
    c.set_key(std::nullopt);
    return 0;
  });
  loader_->Load();
  EXPECT_EQ(Entry(), entry_key.Text()) << "the entry is never replaced from the data directory";
  EXPECT_TRUE(std::filesystem::exists(dir_ / "database.key")) << "perhaps the only copy of a key";
  EXPECT_EQ(HeldKey(), entry_key.Text());
  EXPECT_EQ(Access(), KeyAccess::kOtherKey) << "the data waits for its key to be restored";
}

// Where the entry holds no key, the data waits for a restore; a garbled key
// file stays, as it may be the only copy.
TEST_F(KeyLoaderTest, WhatHoldsNoKeyIsLeftAlone) {
  std::ofstream(dir_ / "database.key") << "not a key";
  ASSERT_TRUE(secrets_->Write(kDataKeyEntry, "garbage").ok());
  loader_->Load();
  EXPECT_FALSE(HeldKey());
  EXPECT_FALSE(Unreachable());
  EXPECT_EQ(Entry(), "garbage");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "database.key"));
}

// A store that does not answer is tried again, but not by every request: a
// retry waits for the pause, and none is made once the key is held.
TEST_F(KeyLoaderTest, AStoreThatDoesNotAnswerIsTriedAgainAfterAPause) {
  SetState(State::kUnavailable);
  loader_->Load();
  EXPECT_TRUE(Unreachable());
  SetState(State::kUnlocked);
  loader_->Await();
  EXPECT_FALSE(HeldKey()) << "within the pause";
  EXPECT_FALSE(Entry()) << "nothing was made";

  AwaitAfterPause();
  const std::optional<std::string> key = HeldKey();
  ASSERT_TRUE(key);
  EXPECT_EQ(Entry(), key);
  SetState(State::kUnavailable);
  AwaitAfterPause();
  EXPECT_EQ(HeldKey(), key) << "the key is held; the store is not asked again";
}

}  // namespace
}  // namespace devbackend
