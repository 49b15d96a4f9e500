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
#include "tests/lock_watching_store.h"

namespace devbackend {
namespace {

// Entries in memory; writes to one of them fail while it is refused, as a
// keyring that locks between two calls refuses them.
class RefusingStore : public SecretStore {
 public:
  ErrorOr<std::optional<std::string>> Read(std::string_view name) override { return store_.Read(name); }
  Status Write(std::string_view name, std::string_view secret) override {
    if (refused_ && *refused_ == name) return CredentialStoreUnavailable("refused in this test");
    return store_.Write(name, secret);
  }
  Status Remove(std::string_view name) override { return store_.Remove(name); }
  Status Unlock() override { return store_.Unlock(); }
  void Refuse(std::optional<std::string> entry) { refused_ = std::move(entry); }

 private:
  InMemorySecretStore store_;
  std::optional<std::string> refused_;
};

class KeyChangeTest : public ::testing::Test {
 protected:
  KeyChangeTest() {
    db_ = Database::Open(dir_.path() / "tavrin.db", std::nullopt, watched_).value();
    EXPECT_TRUE(keys_->StoreFirst(first_).ok());
    db_->Transaction([&](Connection& c) {
      StoreKeyCheck(c, first_);
      HoldKey(c, first_);
      Seal(c, "before");
      return 0;
    });
    watched_->Watch(db_);
  }
  ~KeyChangeTest() override {
    EXPECT_EQ(watched_->calls_under_lock(), std::vector<std::string>{}) << "credential store calls under the lock";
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
    return ChangeKey(*keys_, *db_, key, {}, [&](Connection& c) -> Status {
      std::optional<DataKey> previous;
      if (c.key()) previous = *c.key();
      c.Execute("DELETE FROM documents");
      StoreKeyCheck(c, key);
      HoldKey(c, key);
      TRY(StartLogUnderNewKey(c, previous, "delete_all_data", Json::object()));
      if (fails) return ApiError{500, "FAILED", "the change failed"};
      return Ok();
    });
  }
  std::optional<std::string> Entry(std::string_view name) { return store_->Read(name).value(); }
  // Requests come until a failed move into place is tried again and
  // succeeds, as they come while the backend runs.
  void AwaitMoveTriedAgain() {
    const auto loader = std::make_shared<KeyLoader>(keys_, db_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (keys_->awaiting_move() && std::chrono::steady_clock::now() < until) {
      loader->Await();  // as each request does; a try at most once a second
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(keys_->awaiting_move());
  }
  // Whether every stored document opens under a key of an entry.
  void ExpectEveryDocumentOpensUnderAStoredKey() {
    std::vector<DataKey> stored;
    for (std::string_view name : {kDataKeyEntry, kStagedKeyEntry}) {
      if (const auto text = Entry(name)) stored.push_back(DataKey::FromText(*text).value());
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
  std::shared_ptr<KeyStorage> keys_ = std::make_shared<KeyStorage>(watched_, dir_.path());
  std::shared_ptr<Database> db_;
  const DataKey first_ = DataKey::Generate();
};

// A change commits while the keyring refuses its key's move: the key stays
// staged, the user works under it, and a second change stages its own key
// in the same entry only once the first is in place.
TEST_F(KeyChangeTest, AStagedKeyTheDataNeedsIsPutInPlaceBeforeAnotherIsStaged) {
  const DataKey second = DataKey::Generate();
  store_->Refuse(std::string(kDataKeyEntry));
  ASSERT_TRUE(DeleteAll(second).ok());
  EXPECT_EQ(Entry(kDataKeyEntry), first_.Text());
  EXPECT_EQ(Entry(kStagedKeyEntry), second.Text());
  ASSERT_TRUE(keys_->awaiting_move());
  Work("after");
  ExpectEveryDocumentOpensUnderAStoredKey();

  const Status refused = DeleteAll(DataKey::Generate());
  ASSERT_FALSE(refused.ok()) << "nothing is staged over the key of stored data";
  EXPECT_EQ(refused.error().status, 503);
  EXPECT_EQ(Entry(kStagedKeyEntry), second.Text());
  ExpectEveryDocumentOpensUnderAStoredKey();

  store_->Refuse(std::nullopt);
  const DataKey third = DataKey::Generate();
  EXPECT_FALSE(DeleteAll(third, /*fails=*/true).ok());
  EXPECT_EQ(Entry(kDataKeyEntry), second.Text()) << "put in place first";
  EXPECT_FALSE(Entry(kStagedKeyEntry)) << "the failed change's own key is gone, nothing is sealed under it";
  EXPECT_FALSE(keys_->awaiting_move());
  ExpectEveryDocumentOpensUnderAStoredKey();

  ASSERT_TRUE(DeleteAll(third).ok());
  EXPECT_EQ(Entry(kDataKeyEntry), third.Text());
  EXPECT_FALSE(Entry(kStagedKeyEntry));
}

// A staged key that no stored data needs (its change never committed) is
// replaced by the next change.
TEST_F(KeyChangeTest, AStagedKeyOfAChangeThatNeverCommittedIsReplaced) {
  ASSERT_TRUE(keys_->Stage(DataKey::Generate()).ok());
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
  ASSERT_TRUE(keys_->awaiting_move());
  store_->Refuse(std::nullopt);
  AwaitMoveTriedAgain();
  EXPECT_EQ(Entry(kDataKeyEntry), second.Text());
  EXPECT_FALSE(Entry(kStagedKeyEntry));
}

// Where the staged key the user works under and the entry's key both open
// stored values (rows of the older key copied back), a deletion of all data
// leaves both where they are until it commits: it stages nothing, and its
// key, committed unstaged, seals nothing until the entry holds it.
TEST_F(KeyChangeTest, WhereBothKeysOpenStoredValuesADeletionLeavesThemUntilItCommits) {
  const DataKey second = DataKey::Generate();
  store_->Refuse(std::string(kDataKeyEntry));
  ASSERT_TRUE(DeleteAll(second).ok());
  Work("after");
  db_->With([&](Connection& c) {
    c.Execute(
        "INSERT INTO documents (id, project_id, mime_type, text, status, created_at) "
        "VALUES ('copied', 'default', 'text/plain', ?, 'uploaded', '2024-01-01')",
        {Blob{first_.Seal("Anna Schmidt", DocumentTextPlace("copied"))}});
    return 0;
  });
  const auto expect_both_kept = [&] {
    EXPECT_EQ(Entry(kDataKeyEntry), first_.Text());
    EXPECT_EQ(Entry(kStagedKeyEntry), second.Text());
  };

  EXPECT_FALSE(DeleteAll(DataKey::Generate(), /*fails=*/true).ok());
  expect_both_kept();
  ExpectEveryDocumentOpensUnderAStoredKey();

  const DataKey third = DataKey::Generate();
  ASSERT_TRUE(DeleteAll(third).ok());
  expect_both_kept();
  EXPECT_THROW(Work("unkept"), KeyNotKept) << "nothing is sealed under a key in no entry";

  store_->Refuse(std::nullopt);
  AwaitMoveTriedAgain();
  EXPECT_EQ(Entry(kDataKeyEntry), third.Text());
  Work("later");
  ExpectEveryDocumentOpensUnderAStoredKey();
}

}  // namespace
}  // namespace devbackend
