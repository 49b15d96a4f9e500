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
#include "tests/key_safety.h"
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
      StoreKeyCheck(c, key, KeyStorage::kFirstChange);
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
    const std::string check = db_->With([](Connection& c) {
      const std::optional<KeyCheck> recorded = RecordedKeyCheck(c);
      return recorded ? recorded->value : "";
    });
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
    StoreKeyCheck(c, DataKey::Generate(), KeyStorage::kFirstChange);
    return 0;
  });
  loader_->Load();
  EXPECT_FALSE(HeldKey());
  EXPECT_FALSE(Entry());
  EXPECT_FALSE(Unreachable());
}

// A key change's staged key beside the entry, as a stop between its commit
// and its move into place leaves it, or a stop before its commit, or a
// failed write. The start reads it as committed only where the stored data
// shows what its commit alone can have written, and otherwise keeps it
// beside the entry's key; either way it leaves the credential store only
// where a committed deletion retires it. The reading is written to the
// entry, so that a start that finds other rows reads nothing again.
TEST_F(KeyLoaderTest, AStartKeepsEveryStagedKeyButThoseACommittedDeletionRetires) {
  struct Case {
    const char* name;
    bool sealed_old;             // a document is sealed under the entry's key (change 1)
    bool sealed_staged;          // a document is sealed under the staged key
    const char* check;           // the check value: "old", "staged" (recording its change), "old-legacy",
                                 // "staged-at-1" (the staged key, at change 1), "staged-edited" (the staged
                                 // key's value with another change and tag), "edited", or none
    const char* held;            // "old" or "staged"
    bool keeps_other;            // the other key is kept beside the held one
    bool deletes = false;        // the staged key is a deletion of all data's
    uint64_t staged_change = 2;  // 0: staged by an earlier version, without a number
    bool entry = true;           // the entry holds the old key
  };
  const Case cases[] = {
      {"a restore committed", false, true, "staged", "staged", true},
      {"a restore committed, rows of the old key copied back", true, true, "staged", "staged", true},
      {"a deletion committed, rows of the deleted data copied back", true, true, "staged", "staged", false, true},
      {"a deletion committed, its check row's change and tag edited", true, false, "staged-edited", "staged", false,
       true},
      {"a deletion committed, the check value edited, a document stored since", false, true, "edited", "staged", false,
       true},
      {"a deletion that never committed, or the store from before a committed one in place", true, false, "old", "old",
       true, true},
      {"a deletion committed, the check value removed, its documents missing", true, false, nullptr, "old", true, true},
      {"a restore that never committed, rows of its key copied back", true, true, "old", "old", true},
      {"a restore committed, the check value edited", false, true, "edited", "old", true},
      {"a restore committed, the check value removed", false, true, nullptr, "old", true},
      {"an older store whose data the staged key sealed at an earlier change", true, true, "staged-at-1", "old", true},
      {"a key an earlier version staged, which the data names", false, true, "old-legacy", "staged", true, false, 0},
      {"a staged key of the entry's change, retired", true, true, "old", "old", false, false, 1},
      {"no entry, a change that never committed, nothing stored", false, false, nullptr, "staged", false, false, 2,
       false},
      {"no entry, a deletion committed", false, true, "staged", "staged", false, true, 2, false},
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
    if (test.staged_change == 0) {
      ASSERT_TRUE(secrets_->Write(kStagedKeyEntry, staged.Text()).ok());
    } else {
      ASSERT_TRUE(keys_->Stage(kStagedKeyEntry, KeptKey{staged, test.staged_change, test.deletes}).ok());
    }
    db_->With([&](Connection& c) {
      for (const auto& [sealed, key, id] :
           {std::tuple(test.sealed_old, &old_key, "old"), std::tuple(test.sealed_staged, &staged, "staged")}) {
        if (!sealed) continue;
        c.set_key(*key);
        c.Execute(
            "INSERT INTO documents (id, project_id, mime_type, text, status, created_at) "
            "VALUES (?, 'default', 'text/plain', ?, 'uploaded', '2024-01-01')",
            {std::string(id), Sealed(c, DocumentTextPlace(id), "Anna Schmidt")});
      }
      c.set_key(std::nullopt);
      const std::string check = test.check ? test.check : "";
      if (check == "old") StoreKeyCheck(c, old_key, 1);
      if (check == "staged") StoreKeyCheck(c, staged, test.staged_change);
      if (check == "staged-at-1") StoreKeyCheck(c, staged, 1);
      if (check == "staged-edited") {
        StoreKeyCheck(c, staged, test.staged_change);
        c.Execute("UPDATE key_check SET change_number = 7, change_tag = ? WHERE id = 1", {Blob{std::string(32, 'x')}});
      }
      if (check == "old-legacy" || check == "edited") {
        const std::string value = check == "edited" ? std::string(32, 'x') : old_key.check_value();
        c.Execute("INSERT OR REPLACE INTO key_check (id, value) VALUES (1, ?)", {Blob{value}});
      }
      return 0;
    });

    const DataKey& held = std::string(test.held) == "staged" ? staged : old_key;
    const DataKey& other = &held == &staged ? old_key : staged;
    const std::vector<std::string> kept = test.keeps_other ? std::vector{other.Text()} : std::vector<std::string>{};
    // The reading stands, whatever the check value says at the next start.
    for (const bool check_flipped : {false, true}) {
      SCOPED_TRACE(check_flipped ? "the next start, the check value naming the other key" : "the start");
      if (check_flipped) {
        db_->With([&](Connection& c) {
          StoreKeyCheck(c, other, test.staged_change);
          c.set_key(std::nullopt);
          return 0;
        });
      }
      loader_->Load();
      EXPECT_FALSE(Unreachable());
      EXPECT_EQ(HeldKey(), held.Text());
      EXPECT_EQ(Entry(), held.Text());
      EXPECT_FALSE(Entry(kStagedKeyEntry)) << "settled either way";
      EXPECT_EQ(testing::KeptBeside(*secrets_), kept);
      EXPECT_FALSE(keys_->held_key_not_in_place());
      if (test.sealed_old) {
        EXPECT_EQ(testing::DocumentOpens(*db_, "old"), &held == &old_key || test.keeps_other) << "the old key's";
      }
      if (test.sealed_staged) {
        EXPECT_EQ(testing::DocumentOpens(*db_, "staged"), &held == &staged || test.keeps_other) << "the staged key's";
      }
    }
  }
}

// A deletion committed, and a later restore whose commit the data does not
// show, both staged: the deletion retires the entry's key, and the restore's
// key is kept beside the deletion's.
TEST_F(KeyLoaderTest, ACommittedDeletionRetiresOnlyWhatCameBeforeIt) {
  const DataKey old_key = DataKey::Generate();
  const DataKey deletion = DataKey::Generate();
  const DataKey restored = DataKey::Generate();
  ASSERT_TRUE(keys_->StoreFirst(old_key).ok());
  ASSERT_TRUE(keys_->Stage(kStagedKeyEntry, KeptKey{deletion, 2, true}).ok());
  ASSERT_TRUE(keys_->Stage(kSecondStagedKeyEntry, KeptKey{restored, 3}).ok());
  db_->With([&](Connection& c) {
    StoreKeyCheck(c, deletion, 2);
    return 0;
  });
  loader_->Load();
  EXPECT_EQ(HeldKey(), deletion.Text());
  EXPECT_EQ(Entry(), deletion.Text());
  EXPECT_EQ(testing::KeptBeside(*secrets_), std::vector<std::string>{restored.Text()});
  EXPECT_FALSE(Entry(kStagedKeyEntry));
  EXPECT_FALSE(Entry(kSecondStagedKeyEntry));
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
