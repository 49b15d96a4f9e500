// The processing log against someone who can edit every stored row but not
// the credential store, and the honest states it must tell apart from them.

#include "storage/processing_log.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "storage/all_data.h"
#include "storage/key_check.h"
#include "storage/log_chain.h"
#include "storage/log_key_change.h"
#include "storage/log_proof.h"
#include "storage/sealed.h"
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
    StopGracefully();
    fs::remove_all(dir_);
  }

  // The process ends as a graceful stop ends it: the proof it owes written
  // first (a write of it in the background ended), so that no write of the
  // stopped process reaches the credential store after the next process
  // read it.
  void StopGracefully() {
    if (!db_) return;
    db_->log_proofs().Flush();
    db_.reset();
  }

  // Opens `file` as the store under test, with `secrets` as its credential
  // store. A new store records the key as its first use of a key does; a
  // store copied in keeps what it records.
  void Open(const fs::path& file, std::optional<DataKey> key, std::shared_ptr<InMemorySecretStore> secrets,
            bool record_key = true) {
    StopGracefully();
    file_ = file;
    secrets_ = secrets;
    db_ = Database::Open(file, std::move(key), std::move(secrets)).value();
    if (const DataKey* held = db_->With([](Connection& c) { return c.key(); }); held && record_key) {
      Edit([&](Connection& c) { StoreKeyCheck(c, *held, /*change=*/1); });
    }
  }
  // The store opened again, holding the key it held, as the next process
  // opens it: what that process knows of the log's proof, it reads anew.
  void Reopen() { Open(file_, Held(), secrets_, /*record_key=*/false); }
  // A document sealed under the held key, which another key does not open.
  void StoreDocument() {
    Edit([](Connection& c) {
      c.Execute(
          "INSERT INTO documents (id, project_id, mime_type, text, status, created_at) "
          "VALUES ('d', 'default', 'text/plain', ?, 'uploaded', '2024-01-01')",
          {Sealed(c, DocumentTextPlace("d"), "Anna Schmidt")});
    });
  }

  // One logged operation, committed on its own as routes do; the error of
  // one that the log refuses.
  Status TryOperation(const std::string& operation = "rule_created") {
    return LoggedTransaction(*db_, [&](Connection& c) -> Status {
      TRY(AppendLogEntry(c, operation, {}, {{"n", 1}}));
      return Ok();
    });
  }
  void Operation(const std::string& operation = "rule_created") { ASSERT_TRUE(TryOperation(operation).ok()); }
  void Operations(int count) {
    for (int i = 0; i < count; ++i) Operation();
  }

  ChainVerification Verify() {
    return LoggedTransaction(*db_, [](Connection& c) { return VerifyLog(c); });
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
  std::optional<DataKey> Held() {
    return db_->With([](Connection& c) { return c.key() ? std::optional<DataKey>(*c.key()) : std::nullopt; });
  }
  std::vector<LogRow> Rows() {
    return db_->With([](Connection& c) { return ReadLogRows(c); });
  }
  // What the credential store holds once this process has written what it
  // committed (in the background, as requests leave it).
  std::optional<StoredLogProof> StoredProof() {
    db_->log_proofs().Flush();
    return ReadLogProof(secrets_.get()).value();
  }
  std::optional<LogProof> Proof() {
    const std::optional<StoredLogProof> stored = StoredProof();
    return stored ? stored->current : std::nullopt;
  }

  // What the proof must say for the log as stored, chained under `key`.
  LogProof ProofOfNewest(const DataKey& key) {
    const std::vector<LogRow> rows = Rows();
    return {rows.back().entry.seq, rows.back().entry.entry_hash, LogChainKey(key)};
  }
  bool ChainedUnder(const DataKey& key) {
    const std::vector<LogRow> rows = Rows();
    return !WalkChain(rows, LogChainKey(key)).broken_at;
  }

  fs::path dir_;
  fs::path file_;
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
      {"an entry appended without chain values",
       [](Connection& c) {
         c.Execute(std::string("INSERT INTO processing_log (") + kLogColumns +
                       ") VALUES (9, 'mapping_destroyed', '2030-01-01T00:00:00', 'default', NULL, '{}', x'', x'')");
       },
       {"broken", 9}},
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
// that fails: the operation is recorded without a chain value, the proof
// stays where it was, and the log reads as tampered from then on.
TEST_F(ProcessingLogTest, NoEntryIsProvenOverAHeadThatFails) {
  Operations(5);
  const LogProof proven = *Proof();
  Edit([](Connection& c) { TEST_DropNewestLogEntries(c, 2); });
  Operations(3);
  EXPECT_EQ(Proof(), proven);
  for (const LogRow& row : Rows()) {
    EXPECT_EQ(row.keyless(), row.entry.seq > 3) << "entry " << row.entry.seq;
  }
  EXPECT_EQ(Verify().first_broken_seq, 4);
}

// Without a key that opens the data, or without a credential store that
// gave the proof, nobody can vouch for an entry: the log reads
// "unverifiable" with its reason, operations that must be recorded are
// refused, and once the cause is gone the log verifies as it did.
TEST_F(ProcessingLogTest, WithoutTheKeyOrTheStoreNothingIsRecordedAndTheLogIsUnverifiable) {
  Operations(3);
  // Sealed data, so that another key does not fit.
  Edit([](Connection& c) {
    c.Execute(
        "INSERT INTO documents (id, project_id, mime_type, text, status, created_at) "
        "VALUES ('d', 'default', 'text/plain', x'00', 'uploaded', '2024-01-01')");
  });
  struct Case {
    const char* name;
    std::function<void()> cause;
    const char* reason;
    int status;
  };
  const Case cases[] = {
      {"no key", [&] { Hold(std::nullopt); }, "key_unavailable", 423},
      {"another key", [&] { Hold(DataKey::Generate()); }, "key_unavailable", 423},
      {"the key not given by the store yet",
       [&] {
         Hold(std::nullopt);
         Edit([](Connection& c) { c.set_key_unreachable(true); });
       },
       "key_unavailable", 503},
      {"a store locked before the proof was read",
       [&] {
         secrets_->SetState(InMemorySecretStore::State::kLocked);
         Reopen();
       },
       "credential_store_unavailable", 503},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const std::vector<LogRow> before = Rows();
    test.cause();
    const ChainVerification verdict = Verify();
    EXPECT_EQ(verdict.status, "head_unverifiable");
    EXPECT_EQ(verdict.reason, test.reason);
    const Status refused = TryOperation();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().status, test.status);
    secrets_->SetState(InMemorySecretStore::State::kUnlocked);
    EXPECT_EQ(Rows().size(), before.size()) << "nothing recorded";

    Hold(key_);
    EXPECT_EQ(Verdict(), "ok");
    Operation();
    EXPECT_EQ(Verdict(), "ok");
    EXPECT_EQ(Proof(), ProofOfNewest(key_));
  }
}

// What a crash between a commit and its proof leaves: entries after the
// proven one that only the key can have made.
TEST_F(ProcessingLogTest, ALogAheadOfItsProofVerifiesWhenTheEntriesAfterItFitUnderTheKey) {
  Operations(3);
  const LogProof proven = *Proof();
  Operations(2);
  // The writes in the background done first, the store holds what the test
  // puts there.
  db_->log_proofs().Flush();
  ASSERT_TRUE(WriteLogProof(secrets_.get(), proven).ok());
  Reopen();
  EXPECT_EQ(Verdict(), "ok");
  EXPECT_EQ(Proof(), ProofOfNewest(key_));

  Operations(2);
  db_->log_proofs().Flush();
  ASSERT_TRUE(WriteLogProof(secrets_.get(), proven).ok());
  Edit([](Connection& c) { TEST_AlterLogEntry(c, 6); });
  Reopen();
  EXPECT_EQ(Verify().first_broken_seq, 6);
}

// Entries committed while the credential store does not answer, after this
// process read the proof: they are recorded from what it knows, the proof
// waits in memory (the log ahead of it verifies) and reaches the store once
// it answers again, with nothing asked of the store under the database lock.
TEST_F(ProcessingLogTest, WhileTheStoreDoesNotAnswerEntriesAreRecordedAndProvenOnceItAnswers) {
  Operations(2);
  const LogProof proven = *Proof();
  secrets_->SetState(InMemorySecretStore::State::kLocked);
  Operations(2);
  EXPECT_EQ(Verdict(), "ok");
  db_->log_proofs().Flush();  // after the writes in the background, which the store refused
  EXPECT_TRUE(db_->log_proofs().pending());
  secrets_->SetState(InMemorySecretStore::State::kUnlocked);
  EXPECT_EQ(ReadLogProof(secrets_.get()).value()->current, proven) << "the store still holds the proof before them";
  db_->log_proofs().Flush();
  EXPECT_FALSE(db_->log_proofs().pending());
  EXPECT_EQ(Proof(), ProofOfNewest(key_));
}

// Recording outside a transaction that read the proof first is a fault of
// the caller: the store would have to be asked under the database lock.
TEST_F(ProcessingLogTest, RecordingWithoutReadingTheProofFirstIsRefused) {
  EXPECT_THROW((void)db_->Transaction([&](Connection& c) -> Status {
                 TRY(AppendLogEntry(c, "rule_created", {}));
                 return Ok();
               }),
               std::logic_error);
  EXPECT_TRUE(Rows().empty());
}

// What the key changes do at the store's level (the routes add the key's
// own staging): a restore carries the log over, the deletion of all data
// starts a new one.
class KeyChangeLogTest : public ProcessingLogTest {
 protected:
  // How far a key change got before the process stopped.
  enum class Stop { kBeforeCommit, kAfterCommit, kNowhere };

  Status Restore(const DataKey& key, Stop stop = Stop::kNowhere) {
    return Change(stop, [&](Connection& c) -> Status {
      if (!KeyOpensData(c, key)) return Conflict("KEY_MISMATCH", "another key");
      TRY(CarryLogOver(c, key));
      StoreKeyCheck(c, key, ++changes_);
      HoldKey(c, key);
      return Ok();
    });
  }
  Status DeleteAll(const DataKey& fresh, Stop stop = Stop::kNowhere) {
    return Change(stop, [&](Connection& c) -> Status {
      const std::optional<DataKey> previous = *c.key();
      DeleteAllData(c);
      StoreKeyCheck(c, fresh, ++changes_);
      HoldKey(c, fresh);
      TRY(StartLogUnderNewKey(c, previous, "delete_all_data", {}));
      return Ok();
    });
  }

  // The next start, which holds the key the database records (as the key's
  // staging settles it).
  void Restart(const DataKey& recorded) { Open(file_, recorded, secrets_, /*record_key=*/false); }

 private:
  template <typename F>
  Status Change(Stop stop, F change) {
    return LoggedTransaction(*db_, [&](Connection& c) -> Status {
      TRY(change(c));
      if (stop == Stop::kBeforeCommit) return ApiError{500, "STOPPED", "stopped before the commit"};
      // Committed, but nothing after the commit ran.
      if (stop == Stop::kAfterCommit) c.DropAfterCommit();
      return Ok();
    });
  }

  uint64_t changes_ = 1;  // the number of the newest key change
};

// Wherever a key change stops, the log verifies as the old one or the new
// one, never as tampered, and goes on verifying.
TEST_F(KeyChangeLogTest, AKeyChangeStoppedAnywhereLeavesALogThatVerifies) {
  struct Case {
    const char* name;
    Stop stop;
    bool deletion;
  };
  const Case cases[] = {
      {"deletion stopped before its commit", Stop::kBeforeCommit, true},
      {"deletion stopped after its commit", Stop::kAfterCommit, true},
      {"deletion run through", Stop::kNowhere, true},
      {"restore stopped before its commit", Stop::kBeforeCommit, false},
      {"restore stopped after its commit", Stop::kAfterCommit, false},
      {"restore run through", Stop::kNowhere, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    Open(dir_ / (std::string(test.name) + ".db"), key_, std::make_shared<InMemorySecretStore>());
    Operations(4);
    // A store without sealed data, which any key fits.
    const DataKey next = DataKey::Generate();
    const Status changed = test.deletion ? DeleteAll(next, test.stop) : Restore(next, test.stop);
    EXPECT_EQ(changed.ok(), test.stop != Stop::kBeforeCommit);
    const bool committed = test.stop != Stop::kBeforeCommit;
    const DataKey& held = committed ? next : key_;
    Restart(held);
    EXPECT_EQ(Verdict(), "ok");
    EXPECT_EQ(Rows().size(), committed && test.deletion ? 1u : 4u);
    EXPECT_TRUE(ChainedUnder(held));
    EXPECT_EQ(StoredProof()->staged, std::nullopt) << "settled";
    Operation();
    EXPECT_EQ(Verdict(), "ok");
    EXPECT_EQ(Proof()->digest, ProofOfNewest(held).digest);
    key_ = DataKey::Generate();
  }
}

// A copy of the store from before a key change, put back by someone who
// edits the files, never verifies: not with the key held, and not once the
// key it was made under is restored.
TEST_F(KeyChangeLogTest, ACopyFromBeforeAKeyChangeNeverVerifies) {
  fs::path file = dir_ / "key-change.db";
  Open(file, key_, secrets_);
  const auto copy_store = [&](const char* name) {
    const std::optional<DataKey> held = Held();
    StopGracefully();
    fs::copy_file(file, dir_ / name);
    Open(file, held, secrets_, /*record_key=*/false);
  };
  const auto put_back = [&](const char* name) {
    const std::optional<DataKey> held = Held();
    StopGracefully();
    fs::copy_file(dir_ / name, file, fs::copy_options::overwrite_existing);
    Open(file, held, secrets_, /*record_key=*/false);
  };
  Operations(4);
  StoreDocument();
  const DataKey old_key = key_;
  copy_store("before-deletion.db");
  const DataKey fresh = DataKey::Generate();
  ASSERT_TRUE(DeleteAll(fresh).ok());
  Operation();
  ASSERT_EQ(Verdict(), "ok");

  put_back("before-deletion.db");
  EXPECT_EQ(Verdict(), "head_unverifiable") << "the held key does not open the old data";
  ASSERT_TRUE(Restore(old_key).ok()) << "the data is the user's, the key opens it";
  EXPECT_EQ(Verdict(), "head_mismatch") << "but the deletion is not undone in the log";
  Operation();
  const std::string after_operation = Verdict();
  EXPECT_NE(after_operation, "ok");
  EXPECT_NE(after_operation, "head_unverifiable");

  // A restore over a store that holds no sealed data carries the log over;
  // the log from before it does not verify afterwards.
  secrets_ = std::make_shared<InMemorySecretStore>();
  file = dir_ / "restored.db";
  Open(file, key_ = DataKey::Generate(), secrets_);
  Operations(3);
  copy_store("before-restore.db");
  ASSERT_TRUE(Restore(DataKey::Generate()).ok());
  ASSERT_EQ(Verdict(), "ok");
  put_back("before-restore.db");
  EXPECT_NE(Verdict(), "ok");
  EXPECT_NE(Verdict(), "head_unverifiable");
}

// Each deletion retires the chain key it leaves once, however many
// deletions came before.
TEST_F(KeyChangeLogTest, EachKeyChangeRetiresTheKeyItLeavesOnce) {
  Operations(2);
  for (size_t deletions = 1; deletions <= 3; ++deletions) {
    ASSERT_TRUE(DeleteAll(key_ = DataKey::Generate()).ok());
    EXPECT_EQ(Proof()->retired.size(), deletions);
  }
  EXPECT_EQ(Verdict(), "ok");
}

TEST_F(KeyChangeLogTest, AStoreMovedToAnotherMachineVerifiesThereUnderItsRestoredKey) {
  Operations(4);
  StoreDocument();
  const DataKey moved_key = key_;
  StopGracefully();  // the move copies a closed store
  struct Case {
    const char* name;
    bool other_log_there;
  };
  for (const Case there :
       {Case{"a machine without a log", false}, Case{"a machine with a log of its own", true}}) {
    SCOPED_TRACE(there.name);
    const fs::path other = dir_ / there.name;
    fs::create_directories(other);
    auto other_secrets = std::make_shared<InMemorySecretStore>();
    std::optional<DataKey> other_key;
    if (there.other_log_there) {
      Open(other / "tavrin.db", other_key = DataKey::Generate(), other_secrets);
      Operations(6);
      StopGracefully();
    }
    fs::copy_file(dir_ / "tavrin.db", other / "tavrin.db", fs::copy_options::overwrite_existing);
    Open(other / "tavrin.db", other_key, other_secrets, /*record_key=*/false);
    ASSERT_TRUE(Restore(moved_key).ok());
    EXPECT_EQ(Verdict(), "ok");
    EXPECT_EQ(Proof()->digest, ProofOfNewest(moved_key).digest);
    Operation();
    EXPECT_EQ(Verdict(), "ok");
    StopGracefully();
  }
}

// The previous version recorded operations without chain values while no
// key was held, and chained them in later; a log it left so is proven anew
// once. Rows without values appended after that never verify.
TEST_F(ProcessingLogTest, APreviousVersionsEntriesWithoutValuesAreChainedInOnce) {
  Operations(4);
  const LogProof proven = *Proof();
  const auto append_keyless = [&] {
    Edit([](Connection& c) {
      c.Execute(std::string("INSERT INTO processing_log (") + kLogColumns +
                ") SELECT MAX(seq) + 1, 'rule_created', '2030-01-01T00:00:00', NULL, NULL, '{}', x'', x'' "
                "FROM processing_log");
    });
  };
  append_keyless();
  append_keyless();
  // The previous version's proof: seq, digest and chain key, nothing else.
  const auto base64 = [](const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
  };
  const Json previous{{"seq", proven.seq}, {"digest", base64(proven.digest)}, {"chain_key", base64(proven.chain_key)}};
  db_->log_proofs().Flush();
  ASSERT_TRUE(secrets_->Write("processing-log-head", previous.dump()).ok());
  Reopen();

  EXPECT_EQ(Verdict(), "ok");
  EXPECT_TRUE(ChainedUnder(key_));
  EXPECT_FALSE(StoredProof()->previous_version);
  append_keyless();
  EXPECT_EQ(Verify().first_broken_seq, 7);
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
      db_->log_proofs().Flush();
      ASSERT_TRUE(secrets_->Remove("processing-log-head").ok());
      Reopen();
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
