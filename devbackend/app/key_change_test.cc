// Key changes against a credential store that takes some writes and refuses
// others: no stored value is left whose key is in no entry.

#include "app/key_change.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/key_loader.h"
#include "storage/key_check.h"
#include "storage/log_key_change.h"
#include "storage/processing_log.h"
#include "storage/sealed.h"
#include "tests/backend_process.h"
#include "tests/key_safety.h"
#include "tests/lock_watching_store.h"

namespace devbackend {
namespace {

// Entries in memory; writes to one of them fail while it is refused, as a
// keyring that locks between two calls refuses them, or every call after a
// write to it fails, as a keyring locked the moment the write landed.
class RefusingStore : public SecretStore {
 public:
  ErrorOr<std::optional<std::string>> Read(std::string_view name) override {
    TRY(Locked());
    return store_.Read(name);
  }
  Status Write(std::string_view name, std::string_view secret) override {
    TRY(Locked());
    if (refused_ && *refused_ == name) return CredentialStoreUnavailable("refused in this test");
    TRY(store_.Write(name, secret));
    locked_ = lock_after_write_ && *lock_after_write_ == name;
    if (answer_lost_ && *answer_lost_ == name) return CredentialStoreUnavailable("its answer was lost in this test");
    return Ok();
  }
  Status Remove(std::string_view name) override {
    TRY(Locked());
    return store_.Remove(name);
  }
  Status Unlock() override { return store_.Unlock(); }
  void Refuse(std::optional<std::string> entry) { refused_ = std::move(entry); }
  // Writes to `entry` take effect, but their answer is lost.
  void LoseAnswersOf(std::optional<std::string> entry) { answer_lost_ = std::move(entry); }
  void LockAfterWriteTo(std::optional<std::string> entry) {
    lock_after_write_ = std::move(entry);
    locked_ = false;
  }

 private:
  Status Locked() const {
    if (locked_) return CredentialStoreUnavailable("locked in this test");
    return Ok();
  }
  InMemorySecretStore store_;
  std::optional<std::string> refused_;
  std::optional<std::string> answer_lost_;
  std::optional<std::string> lock_after_write_;
  bool locked_ = false;
};

class KeyChangeTest : public ::testing::Test {
 protected:
  KeyChangeTest() {
    Open();
    EXPECT_TRUE(keys_->StoreFirst(first_).ok());
    db_->Transaction([&](Connection& c) {
      StoreKeyCheck(c, first_, KeyStorage::kFirstChange);
      HoldKey(c, first_);
      Seal(c, "before");
      return 0;
    });
  }
  ~KeyChangeTest() override {
    EXPECT_EQ(watched_->calls_under_lock(), std::vector<std::string>{}) << "credential store calls under the lock";
  }

  // The process's part: the store file opened, and what it knows of the keys
  // and of the credential store, as a start finds them.
  void Open() {
    db_ = Database::Open(dir_.path() / "tavrin.db", std::nullopt, watched_).value();
    keys_ = std::make_shared<KeyStorage>(watched_, dir_.path());
    watched_->Watch(db_);
  }
  // The process stops and starts again, and loads its key.
  void Restart() {
    db_->Close();
    Open();
    std::make_shared<KeyLoader>(keys_, db_)->Load();
  }

  // A document sealed under the key held, as the user's work stores one.
  static void Seal(Connection& c, const std::string& id) {
    c.Execute(
        "INSERT INTO documents (id, project_id, mime_type, text, status, created_at) "
        "VALUES (?, 'default', 'text/plain', ?, 'uploaded', '2024-01-01')",
        {id, Sealed(c, DocumentTextPlace(id), "Anna Schmidt")});
  }
  void Work(const std::string& id) {
    const Status worked = LoggedTransaction(*db_, [&](Connection& c) -> Status {
      Seal(c, id);
      TRY(AppendLogEntry(c, "document_anonymized", {.project_id = "default", .document_id = id}));
      return Ok();
    });
    EXPECT_TRUE(worked.ok()) << worked.error().detail;
  }
  // A deletion of all data under `key`, or one whose change fails, with
  // its new log as the route starts it.
  Status DeleteAll(const DataKey& key, bool fails = false) {
    return ChangeKey(*keys_, *db_, key, /*deletes=*/true, {},
                     [&](Connection& c, const KeptKey& kept, const std::vector<DataKey>&) -> Status {
      std::optional<DataKey> previous;
      if (c.key()) previous = *c.key();
      c.Execute("DELETE FROM documents");
      TakeUpKey(c, kept, {});
      TRY(StartLogUnderNewKey(c, previous, "delete_all_data", Json::object()));
      if (fails) return ApiError{500, "FAILED", "the change failed"};
      return Ok();
    });
  }
  // The text of the key in the entry `name`.
  std::optional<std::string> Entry(std::string_view name) {
    const std::optional<std::string> text = store_->Read(name).value();
    if (!text) return std::nullopt;
    return ParseKeyEntry(*text).value().key.Text();
  }
  std::optional<std::string> HeldKey() {
    return db_->With([](Connection& c) { return c.key() ? std::optional(c.key()->Text()) : std::nullopt; });
  }
  // Requests come until a failed move into place is tried again and
  // succeeds, as they come while the backend runs.
  void AwaitMoveTriedAgain() {
    const auto loader = std::make_shared<KeyLoader>(keys_, db_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (keys_->work_due() && std::chrono::steady_clock::now() < until) {
      loader->Await();  // as each request does; a try at most once a second
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(keys_->work_due());
  }
  // Whether every stored document opens under a key of an entry.
  void ExpectEveryDocumentOpensUnderAStoredKey() {
    std::vector<DataKey> stored;
    for (std::string_view name : {kDataKeyEntry, kStagedKeyEntry, kSecondStagedKeyEntry}) {
      if (const auto text = Entry(name)) stored.push_back(DataKey::FromText(*text).value());
      if (name == kDataKeyEntry) {
        for (const std::string& kept : testing::KeptBeside(*store_)) stored.push_back(DataKey::FromText(kept).value());
      }
    }
    db_->With([&](Connection& c) {
      c.Query("SELECT id, text FROM documents", {}, [&](const Row& r) {
        bool opens = false;
        for (const DataKey& key : stored) opens = opens || key.Open(r.blob(1), DocumentTextPlace(r.text(0)));
        EXPECT_TRUE(opens) << r.text(0);
      });
      return 0;
    });
  }

  const testing::TempDataDir dir_;
  std::shared_ptr<RefusingStore> store_ = std::make_shared<RefusingStore>();
  std::shared_ptr<testing::LockWatchingStore> watched_ = std::make_shared<testing::LockWatchingStore>(store_);
  std::shared_ptr<KeyStorage> keys_;
  std::shared_ptr<Database> db_;
  const DataKey first_ = DataKey::Generate();
};

// A change commits while the keyring refuses its key's move: the key stays
// staged, the user works under it, and no other change is made before that
// move, which the next change makes first.
TEST_F(KeyChangeTest, AMoveThatFailedIsMadeBeforeAnotherChange) {
  const DataKey second = DataKey::Generate();
  store_->Refuse(std::string(kDataKeyEntry));
  ASSERT_TRUE(DeleteAll(second).ok());
  EXPECT_EQ(Entry(kDataKeyEntry), first_.Text());
  EXPECT_EQ(Entry(kStagedKeyEntry), second.Text());
  ASSERT_TRUE(keys_->work_due());
  EXPECT_TRUE(keys_->held_key_not_in_place());
  Work("after");
  ExpectEveryDocumentOpensUnderAStoredKey();

  const Status refused = DeleteAll(DataKey::Generate());
  ASSERT_FALSE(refused.ok()) << "no change while the move of the data's key waits";
  EXPECT_EQ(refused.error().status, 503);
  EXPECT_EQ(Entry(kStagedKeyEntry), second.Text());
  ExpectEveryDocumentOpensUnderAStoredKey();

  store_->Refuse(std::nullopt);
  const DataKey third = DataKey::Generate();
  EXPECT_FALSE(DeleteAll(third, /*fails=*/true).ok());
  EXPECT_EQ(Entry(kDataKeyEntry), second.Text()) << "put in place first";
  EXPECT_FALSE(Entry(kStagedKeyEntry)) << "the failed change's own key is gone, nothing is sealed under it";
  EXPECT_FALSE(keys_->work_due());
  ExpectEveryDocumentOpensUnderAStoredKey();

  ASSERT_TRUE(DeleteAll(third).ok());
  EXPECT_EQ(Entry(kDataKeyEntry), third.Text());
  EXPECT_FALSE(Entry(kStagedKeyEntry));
}

// The keyring locks the moment a deletion's key lands in the entry: its
// read-back fails, and the move stays due. The user unlocks it, deletes all
// data again and stores documents: the earlier move never comes back over
// the newer key, also after a restart.
TEST_F(KeyChangeTest, AnEarlierChangesMoveNeverFollowsALaterChange) {
  const DataKey second = DataKey::Generate();
  store_->LockAfterWriteTo(std::string(kDataKeyEntry));
  ASSERT_TRUE(DeleteAll(second).ok());
  ASSERT_TRUE(keys_->work_due());
  store_->LockAfterWriteTo(std::nullopt);

  const DataKey third = DataKey::Generate();
  ASSERT_TRUE(DeleteAll(third).ok());
  Work("after");
  AwaitMoveTriedAgain();
  EXPECT_EQ(Entry(kDataKeyEntry), third.Text());
  Restart();
  EXPECT_EQ(HeldKey(), third.Text());
  EXPECT_EQ(Entry(kDataKeyEntry), third.Text());
  EXPECT_FALSE(Entry(kStagedKeyEntry));
  ExpectEveryDocumentOpensUnderAStoredKey();
}

// The fence itself: once a change's move is due, a move of an earlier
// change is dropped, and the later one is made.
TEST_F(KeyChangeTest, AMoveOfAnEarlierChangeIsDropped) {
  const DataKey later = DataKey::Generate();
  const DataKey earlier = DataKey::Generate();
  const auto turn = keys_->TakeTurn();
  ASSERT_TRUE(keys_->MakeDue(KeyMove{7, KeptKey{later, 7}, {}, {}}));
  EXPECT_FALSE(keys_->MakeDue(KeyMove{6, KeptKey{earlier, 6}, {}, {}}));
  ASSERT_TRUE(keys_->FinishDue().ok());
  EXPECT_EQ(Entry(kDataKeyEntry), later.Text());
  EXPECT_GT(keys_->NextChange(StoredKeys{}), 7u);
}

// A staged key that no stored data needs (its change never committed) is
// replaced by the next change.
TEST_F(KeyChangeTest, AStagedKeyOfAChangeThatNeverCommittedIsReplaced) {
  ASSERT_TRUE(keys_->Stage(kStagedKeyEntry, KeptKey{DataKey::Generate(), 5}).ok());
  const DataKey next = DataKey::Generate();
  ASSERT_TRUE(DeleteAll(next).ok());
  EXPECT_EQ(Entry(kDataKeyEntry), next.Text());
  EXPECT_FALSE(Entry(kStagedKeyEntry));
}

// A move that failed is tried again once the store answers, by the next
// request rather than the next start.
TEST_F(KeyChangeTest, AFailedMoveIsTriedAgainWhenTheStoreAnswers) {
  const DataKey second = DataKey::Generate();
  store_->Refuse(std::string(kDataKeyEntry));
  ASSERT_TRUE(DeleteAll(second).ok());
  ASSERT_TRUE(keys_->work_due());
  store_->Refuse(std::nullopt);
  AwaitMoveTriedAgain();
  EXPECT_EQ(Entry(kDataKeyEntry), second.Text());
  EXPECT_FALSE(Entry(kStagedKeyEntry));
}

// A key restore keeps the key it replaces beside its own, so what was sealed
// under either opens and a restore of either is taken, also after a
// restart; the deletion of all data keeps nothing beside its key.
TEST_F(KeyChangeTest, ARestoreKeepsTheKeyItReplacesUntilADeletion) {
  // Rows of an older key of the user's, as an older copy of the store
  // holds them: that key opens stored data, so its restore is taken.
  const DataKey older = DataKey::Generate();
  db_->With([&](Connection& c) {
    c.set_key(older);
    Seal(c, "older");
    c.set_key(first_);
    return 0;
  });
  ASSERT_TRUE(RestoreKey(*keys_, *db_, older).ok());
  EXPECT_EQ(HeldKey(), older.Text());
  EXPECT_EQ(Entry(kDataKeyEntry), older.Text());
  EXPECT_EQ(testing::KeptBeside(*store_), std::vector<std::string>{first_.Text()});
  Work("after");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "as restored" : "after a restart");
    for (const char* id : {"before", "older", "after"}) EXPECT_TRUE(testing::DocumentOpens(*db_, id)) << id;
    Restart();
  }
  EXPECT_EQ(HeldKey(), older.Text());

  ASSERT_TRUE(RestoreKey(*keys_, *db_, first_).ok()) << "a key the store keeps is taken";
  EXPECT_EQ(Entry(kDataKeyEntry), first_.Text());
  EXPECT_EQ(testing::KeptBeside(*store_), std::vector<std::string>{older.Text()});
  for (const char* id : {"before", "older", "after"}) EXPECT_TRUE(testing::DocumentOpens(*db_, id)) << id;

  const DataKey third = DataKey::Generate();
  ASSERT_TRUE(DeleteAll(third).ok());
  EXPECT_EQ(Entry(kDataKeyEntry), third.Text());
  EXPECT_EQ(testing::KeptBeside(*store_), std::vector<std::string>{});
  EXPECT_FALSE(Entry(kStagedKeyEntry));
}

// A deletion of all data whose staging write took effect though its answer
// was lost: nothing is deleted, and the key staged for it never becomes the
// data's key. The process that saw the change fail removes it once the
// store answers again; a process started after it cannot tell the change
// from one whose commit the files hide, and keeps the key beside the
// data's.
TEST_F(KeyChangeTest, OnlyTheProcessThatSawAChangeFailRemovesItsKey) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "kept by the next process" : "removed by the requests that come");
    const DataKey never = DataKey::Generate();
    store_->LoseAnswersOf(std::string(kStagedKeyEntry));
    const Status refused = DeleteAll(never);
    store_->LoseAnswersOf(std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().status, 503);
    EXPECT_EQ(Entry(kStagedKeyEntry), never.Text()) << "the write took effect";
    EXPECT_TRUE(testing::DocumentOpens(*db_, "before"));
    if (restart) {
      Restart();
    } else {
      AwaitMoveTriedAgain();
    }
    EXPECT_FALSE(Entry(kStagedKeyEntry));
    EXPECT_EQ(Entry(kDataKeyEntry), first_.Text());
    EXPECT_EQ(testing::KeptBeside(*store_), restart ? std::vector{never.Text()} : std::vector<std::string>{});
    EXPECT_EQ(HeldKey(), first_.Text());
    EXPECT_TRUE(testing::DocumentOpens(*db_, "before"));
    if (restart) {
      // The next deletion of all data retires it with the rest.
      ASSERT_TRUE(DeleteAll(DataKey::Generate()).ok());
      EXPECT_EQ(testing::KeptBeside(*store_), std::vector<std::string>{});
      Restart();
    }
  }
}

// A deletion's key staged beside the entry, and no sign of its commit in
// the stored data: the start keeps it beside the entry's key, and seals
// nothing under that older key before the entry records so. Were anything
// sealed under it first, a later start that finds the deletion's commit
// (its rows back) would retire that key with what it sealed.
TEST_F(KeyChangeTest, AStartSealsNothingBeforeItRecordsADeletionItReadsAsNotCommitted) {
  const DataKey deletion = DataKey::Generate();
  ASSERT_TRUE(keys_->Stage(kStagedKeyEntry, KeptKey{deletion, 2, /*deletes=*/true}).ok());
  store_->Refuse(std::string(kDataKeyEntry));
  Restart();
  EXPECT_FALSE(HeldKey()) << "nothing is sealed before the reading is recorded";
  EXPECT_TRUE(db_->With([](Connection& c) { return c.key_unreachable(); })) << "503 until the store takes it";
  EXPECT_EQ(Entry(kStagedKeyEntry), deletion.Text());

  store_->Refuse(std::nullopt);
  Restart();
  EXPECT_EQ(HeldKey(), first_.Text());
  EXPECT_EQ(Entry(kDataKeyEntry), first_.Text());
  EXPECT_EQ(testing::KeptBeside(*store_), std::vector{deletion.Text()});
  EXPECT_FALSE(Entry(kStagedKeyEntry));
  EXPECT_TRUE(testing::DocumentOpens(*db_, "before"));
}

}  // namespace
}  // namespace devbackend
