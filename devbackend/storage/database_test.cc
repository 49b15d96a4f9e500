#include "storage/database.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace devbackend {
namespace {

class AfterCommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("devbackend-after-commit-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    db_ = Database::Open(dir_ / "db.sqlite3", DataKey::Generate()).value();
    db_->With([](Connection& c) { return c.Execute("CREATE TABLE t (v TEXT)"); });
  }
  void TearDown() override {
    db_.reset();
    std::filesystem::remove_all(dir_);
  }
  // The rows a second connection sees: what is committed.
  int64_t CommittedRows() {
    auto other = Database::Open(dir_ / "db.sqlite3", std::nullopt).value();
    return other->With([](Connection& c) { return c.QueryInt("SELECT count(*) FROM t").value_or(-1); });
  }
  std::filesystem::path dir_;
  std::shared_ptr<Database> db_;
};

TEST_F(AfterCommitTest, StepsRunOnceTheWriteIsCommittedAndInOrder) {
  std::vector<int64_t> seen;
  auto done = db_->Transaction([&](Connection& c) -> Status {
    c.Execute("INSERT INTO t VALUES ('a')");
    c.AfterCommit([&] { seen.push_back(CommittedRows()); });
    c.AfterCommit([&] { seen.push_back(-2); });
    EXPECT_TRUE(seen.empty());
    return Ok();
  });
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(seen, (std::vector<int64_t>{1, -2}));

  db_->With([&](Connection& c) {
    c.Execute("INSERT INTO t VALUES ('b')");
    c.AfterCommit([&] { seen.push_back(CommittedRows()); });
    return 0;
  });
  EXPECT_EQ(seen.back(), 2);
}

// What follows a commit may wait (for the credential store, say): it runs
// once the database lock is released, so other users of the database go on
// meanwhile, and what the connection keeps in memory follows the commit
// before the lock is let go.
TEST_F(AfterCommitTest, StepsAfterTheCommitRunOnceTheLockIsReleased) {
  std::vector<std::string> seen;
  const Status done = db_->Transaction([&](Connection& c) -> Status {
    c.Execute("INSERT INTO t VALUES ('a')");
    c.OnCommit([&] { seen.push_back("on commit"); });
    c.AfterCommit([&] {
      // The lock is free: this would wait for ever otherwise.
      seen.push_back(std::to_string(db_->With([](Connection& c) { return c.QueryInt("SELECT count(*) FROM t"); })
                                        .value_or(-1)));
    });
    EXPECT_TRUE(seen.empty());
    return Ok();
  });
  ASSERT_TRUE(done.ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"on commit", "1"}));
}

TEST_F(AfterCommitTest, StepsOfARolledBackTransactionNeverRun) {
  bool ran = false;
  auto refused = db_->Transaction([&](Connection& c) -> Status {
    c.Execute("INSERT INTO t VALUES ('a')");
    c.AfterCommit([&] { ran = true; });
    return ApiError{409, "NO", "refused"};
  });
  EXPECT_FALSE(refused.ok());
  EXPECT_THROW(db_->Transaction([&](Connection& c) {
                 c.AfterCommit([&] { ran = true; });
                 c.OnCommit([&] { ran = true; });
                 c.Execute("INSERT INTO no_such_table VALUES (1)");
                 return 0;
               }),
               DatabaseError);
  // A later commit does not run what the rolled-back ones queued.
  db_->Transaction([](Connection& c) { return c.Execute("INSERT INTO t VALUES ('b')"); });
  EXPECT_FALSE(ran);
  EXPECT_EQ(CommittedRows(), 1);
}

// A commit that fails (here the commit hook refuses it, as an I/O error
// would) rolls the transaction back: its rows, its steps and the key it
// took are gone, and the next transaction commits as usual.
TEST_F(AfterCommitTest, AFailedCommitUndoesTheWriteTheStepsAndTheKey) {
  const std::string key_before = db_->With([](Connection& c) { return c.key()->check_value(); });
  bool ran = false;
  db_->TEST_FailNextCommit();
  EXPECT_THROW(db_->Transaction([&](Connection& c) {
                 c.Execute("INSERT INTO t VALUES ('a')");
                 c.set_key(DataKey::Generate());
                 c.AfterCommit([&] { ran = true; });
                 return 0;
               }),
               DatabaseError);
  EXPECT_FALSE(ran);
  EXPECT_EQ(CommittedRows(), 0);
  EXPECT_EQ(db_->With([](Connection& c) { return c.key()->check_value(); }), key_before);

  db_->Transaction([](Connection& c) { return c.Execute("INSERT INTO t VALUES ('b')"); });
  EXPECT_EQ(CommittedRows(), 1);
}

// Every commit leaves the file complete on its own: no write-ahead log or
// journal stays beside it, and closing it waits for nothing and leaves
// nothing. A closed database refuses further use.
TEST_F(AfterCommitTest, TheFileAloneHoldsWhatWasCommitted) {
  const auto beside = [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) names.push_back(entry.path().filename());
    return names;
  };
  db_->Transaction([](Connection& c) { return c.Execute("INSERT INTO t VALUES ('a')"); });
  db_->With([](Connection& c) { return c.Execute("INSERT INTO t VALUES ('b')"); });
  EXPECT_EQ(beside(), std::vector<std::string>{"db.sqlite3"});
  EXPECT_EQ(CommittedRows(), 2);
  db_->Close();
  EXPECT_EQ(beside(), std::vector<std::string>{"db.sqlite3"});
  EXPECT_THROW(db_->With([](Connection& c) { return c.Execute("INSERT INTO t VALUES ('c')"); }), DatabaseError);
  EXPECT_EQ(CommittedRows(), 2);
}

}  // namespace
}  // namespace devbackend
