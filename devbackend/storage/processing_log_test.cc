// The processing log against someone who can edit every stored row but not
// the credential store, and the honest states it must tell apart from them.

#include "storage/processing_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "storage/key_check.h"
#include "storage/log_chain.h"
#include "storage/log_proof.h"
#include "tests/log_forgery.h"

namespace devbackend {
namespace {

namespace fs = std::filesystem;
using testing::LegacyHeadSignature;
using testing::RechainWithoutKey;

void PutHeadRow(Connection& c, int64_t seq, const std::string& value, SqlValue key_check,
                SqlValue signature) {
  c.Execute(
      "INSERT OR REPLACE INTO processing_log_head (id, seq, entry_hash, key_check, signature) "
      "VALUES (1, ?, ?, ?, ?)",
      {seq, Blob{value}, std::move(key_check), std::move(signature)});
}

class ProcessingLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("devbackend-log-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    fs::remove_all(dir_);
    Open(dir_ / "tavrin.db", key_, secrets_);
  }
  void TearDown() override {
    db_.reset();
    fs::remove_all(dir_);
  }

  // Opens `file` as the store under test, with `secrets` as its credential store.
  void Open(const fs::path& file, std::optional<DataKey> key,
            std::shared_ptr<InMemorySecretStore> secrets) {
    db_.reset();
    secrets_ = secrets;
    db_ = Database::Open(file, std::move(key), std::move(secrets)).value();
    // The key the data is sealed under, as the first use of a key records it.
    if (const DataKey* held = db_->With([](Connection& c) { return c.key(); })) {
      Edit([&](Connection& c) { StoreKeyCheck(c, *held); });
    }
  }

  // One logged operation, committed on its own as routes do.
  void Operation(const std::string& operation = "rule_created") {
    auto done = db_->Transaction([&](Connection& c) -> Status {
      AppendLogEntry(c, operation, {}, {{"n", 1}});
      return Ok();
    });
    ASSERT_TRUE(done.ok());
  }
  void Operations(int count) {
    for (int i = 0; i < count; ++i) Operation();
  }

  ChainVerification Verify() {
    return db_->With([](Connection& c) { return VerifyLog(c); });
  }
  std::string Verdict() { return Verify().status; }

  void Edit(const std::function<void(Connection&)>& edit) {
    db_->With([&](Connection& c) {
      edit(c);
      return 0;
    });
  }
  void Hold(std::optional<DataKey> key) {
    Edit([&](Connection& c) { c.set_key(key); });
  }
  std::vector<LogRow> Rows() {
    return db_->With([](Connection& c) { return ReadLogRows(c); });
  }
  std::optional<LogProof> Proof() { return ReadLogProof(secrets_.get()).value(); }

  // What the proof must say for the log as stored, chained under `key`.
  LogProof ProofOfNewest(const DataKey& key) {
    const std::vector<LogRow> rows = Rows();
    return {rows.back().entry.seq, rows.back().entry.entry_hash, LogChainKey(key)};
  }
  bool ChainedUnder(const DataKey& key) {
    const std::vector<LogRow> rows = Rows();
    const ChainWalk walk = WalkChain(rows, LogChainKey(key));
    return !walk.broken_at && walk.keyed == rows.size();
  }

  fs::path dir_;
  DataKey key_ = DataKey::Generate();
  std::shared_ptr<InMemorySecretStore> secrets_ = std::make_shared<InMemorySecretStore>();
  std::shared_ptr<Database> db_;
};

TEST_F(ProcessingLogTest, EveryEntryIsChainedUnderTheKeyAndTheNewestIsProven) {
  EXPECT_EQ(Verdict(), "ok") << "an empty log";
  EXPECT_FALSE(Proof()) << "nothing to prove yet";
  Operations(5);
  EXPECT_EQ(Verdict(), "ok");
  EXPECT_EQ(Proof(), ProofOfNewest(key_));
  EXPECT_TRUE(ChainedUnder(key_));
  EXPECT_FALSE(ChainedUnder(DataKey::Generate()));
}

// What someone who edits the database file can do. No case may read as
// intact, nor as the honest "unverifiable", before another operation or
// after it.
TEST_F(ProcessingLogTest, EditsOfTheStoredLogNeverVerify) {
  struct Case {
    const char* name;
    std::function<void(Connection&)> edit;
    ChainVerification expected;
  };
  const DataKey other = DataKey::Generate();
  const Case cases[] = {
      {"details of an entry changed",
       [](Connection& c) { TEST_AlterLogEntry(c, 4); },
       {"broken", 4}},
      {"an entry removed from the middle",
       [](Connection& c) { c.Execute("DELETE FROM processing_log WHERE seq = 4"); },
       {"broken", 5}},
      {"two entries swapped",
       [](Connection& c) {
         c.Execute("UPDATE processing_log SET seq = -1 WHERE seq = 3");
         c.Execute("UPDATE processing_log SET seq = 3 WHERE seq = 4");
         c.Execute("UPDATE processing_log SET seq = 4 WHERE seq = -1");
       },
       {"broken", 3}},
      {"an entry added with a value made without the key",
       [](Connection& c) {
         LogRow forged = ReadLogRows(c).back();
         forged.entry.seq += 1;
         forged.prev_hash = forged.entry.entry_hash;
         forged.entry.entry_hash = std::string(32, 'f');  // no value fits without the key
         c.Execute(std::string("INSERT INTO processing_log (") + kLogColumns +
                       ") VALUES (?, ?, ?, NULL, NULL, ?, ?, ?)",
                   {forged.entry.seq, forged.entry.operation, forged.entry.created_at,
                    forged.details_text, Blob{forged.prev_hash}, Blob{forged.entry.entry_hash}});
       },
       {"broken", 9}},
      {"an entry removed, the chain recomputed and the head row moved",
       [](Connection& c) {
         c.Execute("DELETE FROM processing_log WHERE seq = 4");
         const auto [seq, value] = RechainWithoutKey(c);
         PutHeadRow(c, seq, value, nullptr, nullptr);
       },
       {"head_mismatch", std::nullopt}},
      {"the chain recomputed under a head row signed with another key",
       [&](Connection& c) {
         const auto [seq, value] = RechainWithoutKey(c);
         PutHeadRow(c, seq, value, Blob{other.check_value()},
                    Blob{LegacyHeadSignature(other, seq, value)});
       },
       {"head_mismatch", std::nullopt}},
      {"the newest three entries cut",
       [](Connection& c) { TEST_DropNewestLogEntries(c, 3); },
       {"head_mismatch", std::nullopt}},
      {"both tables emptied",
       [](Connection& c) {
         c.Execute("DELETE FROM processing_log");
         c.Execute("DELETE FROM processing_log_head");
       },
       {"head_mismatch", std::nullopt}},
      {"a head row with a NULL signature put in",
       [](Connection& c) {
         PutHeadRow(c, 8, ReadLogRows(c).back().entry.entry_hash, nullptr, nullptr);
       },
       {"head_mismatch", std::nullopt}},
      {"a head row with another key check put in",
       [&](Connection& c) {
         PutHeadRow(c, 8, ReadLogRows(c).back().entry.entry_hash, Blob{other.check_value()},
                    Blob{std::string(32, 'x')});
       },
       {"head_mismatch", std::nullopt}},
      {"the newest entry's values taken away",
       [](Connection& c) {
         c.Execute("UPDATE processing_log SET prev_hash = x'', entry_hash = x'' WHERE seq = 8");
       },
       {"broken", 8}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Open(dir_ / (std::string(test.name) + ".db"), key_, std::make_shared<InMemorySecretStore>());
    Operations(8);
    Edit(test.edit);
    const ChainVerification found = Verify();
    EXPECT_EQ(found.status, test.expected.status);
    EXPECT_EQ(found.first_broken_seq, test.expected.first_broken_seq);

    Operation("profile_created");
    EXPECT_EQ(Rows().back().entry.operation, "profile_created") << "still recorded";
    const std::string after = Verdict();
    EXPECT_NE(after, "ok") << "after one more operation";
    EXPECT_NE(after, "head_unverifiable") << "after one more operation";
  }
}

// An append checks the head first and never proves its entry over a head
// that fails: the operation is recorded, the proof stays where it was.
TEST_F(ProcessingLogTest, NoEntryIsProvenOverAHeadThatFails) {
  Operations(5);
  const LogProof proven = *Proof();
  Edit([](Connection& c) { TEST_DropNewestLogEntries(c, 2); });
  Operations(3);
  EXPECT_EQ(Proof(), proven);
  for (const LogRow& row : Rows()) {
    EXPECT_EQ(row.keyless(), row.entry.seq > 3) << "entry " << row.entry.seq;
  }
  EXPECT_EQ(Verdict(), "head_mismatch");
}

TEST_F(ProcessingLogTest, WithoutAKeyThatOpensTheDataItIsUnverifiableUntilTheKeyIsBack) {
  Operations(3);
  // Sealed data, so that another key does not fit.
  Edit([](Connection& c) {
    c.Execute(
        "INSERT INTO documents (id, project_id, mime_type, text, status, created_at) "
        "VALUES ('d', 'default', 'text/plain', x'00', 'uploaded', '2024-01-01')");
  });
  for (const std::optional<DataKey>& missing :
       {std::optional<DataKey>(), std::optional(DataKey::Generate())}) {
    SCOPED_TRACE(missing ? "another key" : "no key");
    Hold(missing);
    EXPECT_EQ(Verdict(), "head_unverifiable");
    Operation();
    EXPECT_TRUE(Rows().back().keyless()) << "logged while no key vouched for the log";
    EXPECT_EQ(Verdict(), "head_unverifiable");

    Hold(key_);
    EXPECT_EQ(Verdict(), "ok") << "the entries since are chained in";
    EXPECT_TRUE(ChainedUnder(key_));
    EXPECT_EQ(Proof(), ProofOfNewest(key_));
  }
}

TEST_F(ProcessingLogTest, WithoutTheCredentialStoreItIsUnverifiableUntilTheStoreAnswers) {
  Operations(3);
  secrets_->SetUnavailable(true);
  EXPECT_EQ(Verdict(), "head_unverifiable");
  Operations(2);
  EXPECT_EQ(Verdict(), "head_unverifiable");
  EXPECT_TRUE(ChainedUnder(key_)) << "chained, only not proven";

  secrets_->SetUnavailable(false);
  EXPECT_EQ(Proof()->seq, 3);
  EXPECT_EQ(Verdict(), "ok");
  EXPECT_EQ(Proof(), ProofOfNewest(key_)) << "brought up to date";
}

// What a crash between a commit and its proof leaves: entries after the
// proven one that only the key can have made.
TEST_F(ProcessingLogTest, ALogAheadOfItsProofVerifiesWhenTheEntriesAfterItFitUnderTheKey) {
  Operations(3);
  const LogProof proven = *Proof();
  Operations(2);
  ASSERT_TRUE(WriteLogProof(secrets_.get(), proven).ok());
  EXPECT_EQ(Verdict(), "ok");
  EXPECT_EQ(Proof(), ProofOfNewest(key_));

  Operations(2);
  ASSERT_TRUE(WriteLogProof(secrets_.get(), proven).ok());
  Edit([](Connection& c) { TEST_AlterLogEntry(c, 6); });
  EXPECT_EQ(Verify().first_broken_seq, 6);
}

TEST_F(ProcessingLogTest, ANewLogAfterAClearVerifiesWhetherTheKeyIsReplacedBeforeOrAfter) {
  for (const bool key_first : {false, true}) {
    SCOPED_TRACE(key_first ? "key replaced before the first entry" : "after the commit");
    Operations(4);
    const DataKey fresh = DataKey::Generate();
    auto done = db_->Transaction([&](Connection& c) -> Status {
      ClearLog(c);
      const auto replace = [&c, &fresh] {
        StoreKeyCheck(c, fresh);
        c.set_key(fresh);
      };
      if (key_first) replace();
      AppendLogEntry(c, "delete_all_data", {});
      if (!key_first) c.AfterCommit(replace);
      return Ok();
    });
    ASSERT_TRUE(done.ok());
    EXPECT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Verdict(), "ok");
    Operation();
    EXPECT_EQ(Verdict(), "ok");
    EXPECT_TRUE(ChainedUnder(fresh));
    EXPECT_EQ(Proof(), ProofOfNewest(fresh));
    key_ = fresh;
  }
}

TEST_F(ProcessingLogTest, AClearThatIsRolledBackKeepsTheLogVerified) {
  Operations(3);
  auto refused = db_->Transaction([&](Connection& c) -> Status {
    ClearLog(c);
    AppendLogEntry(c, "delete_all_data", {});
    return ApiError{503, "CREDENTIAL_STORE_UNAVAILABLE", "refused"};
  });
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(Rows().size(), 3u);
  EXPECT_EQ(Verdict(), "ok");
  EXPECT_EQ(Proof(), ProofOfNewest(key_));
}

TEST_F(ProcessingLogTest, AStoreMovedToAnotherMachineVerifiesThereUnderItsRestoredKey) {
  Operations(4);
  db_.reset();  // the move copies a closed store
  struct Case {
    const char* name;
    bool other_log_there;
  };
  for (const Case there :
       {Case{"a machine without a log", false}, Case{"a machine with a log of its own", true}}) {
    SCOPED_TRACE(there.name);
    const fs::path other = dir_ / there.name;
    auto other_secrets = std::make_shared<InMemorySecretStore>();
    if (there.other_log_there) {
      Open(other / "tavrin.db", DataKey::Generate(), other_secrets);
      Operations(6);
      db_.reset();
    }
    fs::create_directories(other);
    fs::copy_file(dir_ / "tavrin.db", other / "tavrin.db", fs::copy_options::overwrite_existing);
    Open(other / "tavrin.db", key_, other_secrets);
    EXPECT_EQ(Verdict(), "ok");
    EXPECT_EQ(Proof(), ProofOfNewest(key_));
    Operation();
    EXPECT_EQ(Verdict(), "ok");
    db_.reset();
  }
}

TEST_F(ProcessingLogTest, AnEarlierVersionsLogIsTakenOverOnlyWhileItsSignedHeadHolds) {
  const DataKey other = DataKey::Generate();
  struct Case {
    const char* name;
    std::optional<DataKey> signer;
    bool proof_exists;
    const char* expected;
  };
  const Case cases[] = {
      {"signed under the key, no proof yet", key_, false, "ok"},
      {"unsigned", std::nullopt, false, "head_mismatch"},
      {"signed under another key", other, false, "head_mismatch"},
      {"signed, but a proof exists", key_, true, "head_mismatch"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Open(dir_ / (std::string(test.name) + ".db"), key_, std::make_shared<InMemorySecretStore>());
    Operations(5);
    const std::vector<LogRow> before = Rows();
    Edit([&](Connection& c) {
      const auto [seq, value] = RechainWithoutKey(c);
      if (test.signer) {
        PutHeadRow(c, seq, value, Blob{test.signer->check_value()},
                   Blob{LegacyHeadSignature(*test.signer, seq, value)});
      } else {
        PutHeadRow(c, seq, value, nullptr, nullptr);
      }
    });
    if (!test.proof_exists) {
      ASSERT_TRUE(RemoveLogProof(secrets_.get()).ok());
    }

    EXPECT_EQ(Verdict(), test.expected);
    if (std::string(test.expected) == "ok") {
      EXPECT_TRUE(ChainedUnder(key_));
      EXPECT_EQ(Proof(), ProofOfNewest(key_));
      EXPECT_EQ(Rows().size(), before.size());
      const int64_t head_rows = db_->With([](Connection& c) {
        return c.QueryInt("SELECT COUNT(*) FROM processing_log_head").value_or(-1);
      });
      EXPECT_EQ(head_rows, 0) << "the earlier version's head row is gone";
    }
  }
}

}  // namespace
}  // namespace devbackend
