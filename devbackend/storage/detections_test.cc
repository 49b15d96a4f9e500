/*
 * Tests ReplaceDetectionsInTurns, DiscardIncompleteDetections and RecoverInterruptedRuns against a
 * real database file in a temporary directory made for each test. Each test starts from one
 * document with three pattern findings and one manual finding, a finished detection and status
 * "detecting", as if a second run had just begun. Finding and Findings build one-character
 * findings at given offsets, and Stored and Doc read the state back, each in its own With call.
 */
#include "storage/detections.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/ids.h"
#include "storage/documents.h"

namespace devbackend {
namespace {

// Turns short enough that 20,000 findings take many.
constexpr std::chrono::milliseconds kShortTurn{10};

// Each call takes a new uuid, so findings from separate calls never share an id.
Detection Finding(int64_t start, const std::string& source = "pattern") {
  Detection d;
  d.id = NewUuid();
  d.start = start;
  d.end = start + 1;
  d.text = "x";
  d.pii_type = "EMAIL";
  d.confidence = 0.9;
  d.source = source;
  return d;
}

// Offsets run from 0 to count-1, so ListDetections returns them in the order they were made.
std::vector<Detection> Findings(int64_t count) {
  std::vector<Detection> out;
  for (int64_t i = 0; i < count; ++i) out.push_back(Finding(i));
  return out;
}

class DetectionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and the process id in the path keep concurrent runs from sharing a file.
    dir_ = std::filesystem::temp_directory_path() /
           ("devbackend-detections-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
            std::to_string(getpid()));
    db_ = Database::Open(dir_ / "db.sqlite3", DataKey::Generate()).value();
    // A document detected once, with a manual finding, and now detecting again.
    doc_ = db_->With([](Connection& c) {
      const Document doc = CreateDocument(c, "default", std::nullopt, "text/plain", "text");
      for (const Detection& d : Findings(3)) InsertDetection(c, doc.id, d);
      InsertDetection(c, doc.id, Finding(7, "manual"));
      // Setting detection_inputs here is what makes the set count as complete; the status then
      // goes back to "detecting" for the new run.
      FinishDetection(c, doc.id, Json::object(), Json::object());
      SetDocumentStatus(c, doc.id, "detecting");
      return doc.id;
    });
  }
  void TearDown() override {
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  std::vector<Detection> Stored() {
    return db_->With([&](Connection& c) { return ListDetections(c, doc_); });
  }
  Document Doc() {
    // Dereferenced without a check: the document must still exist.
    return db_->With([&](Connection& c) { return *FindDocument(c, doc_); });
  }

  std::filesystem::path dir_;
  std::shared_ptr<Database> db_;
  std::string doc_;
};

TEST_F(DetectionStoreTest, ReplacesInTurnsThatLetOtherRequestsIn) {
  // Another request thread that wants the database again and again.
  std::atomic<bool> running{true};
  std::atomic<int> other_turns{0};
  // Takes the lock in a tight loop; if the pauses between turns let no one in, its count would not
  // move between the first ask and finish.
  std::thread other([&] {
    while (running) db_->With([&](Connection&) { return ++other_turns; });
  });
  int asked = 0;
  int turns_at_first_ask = -1;
  int turns_at_finish = -1;
  const bool stored = ReplaceDetectionsInTurns(
      *db_, doc_, Findings(20000),
      [&](Connection&) {
        // Samples the other thread's count only on the first ask, before any write.
        if (asked++ == 0) turns_at_first_ask = other_turns;
        return true;
      },
      [&](Connection& c) {
        turns_at_finish = other_turns;
        FinishDetection(c, doc_, Json{{"language", "de"}}, Json::object());
      },
      kShortTurn);
  running = false;
  other.join();
  ASSERT_TRUE(stored);
  EXPECT_GT(asked, 2) << "several transactions, each asking first";
  EXPECT_GT(turns_at_finish, turns_at_first_ask) << "no other request got in while storing ran";
  const auto now = Stored();
  // 20,000 and not 20,001: the replacement deletes every old row, the manual one too.
  ASSERT_EQ(now.size(), 20000u) << "the old findings, the manual one included, are replaced";
  EXPECT_EQ(now.front().start, 0);
  EXPECT_EQ(Doc().detection_inputs, R"({"language":"de"})");
}

TEST_F(DetectionStoreTest, AReplacementThatLosesTheDocumentStopsAndLeavesItMarkedIncomplete) {
  int asked = 0;
  bool finished = false;
  const bool stored = ReplaceDetectionsInTurns(
      *db_, doc_, Findings(20000), [&](Connection&) { return ++asked < 3; },
      [&](Connection&) { finished = true; }, kShortTurn);
  EXPECT_FALSE(stored);
  EXPECT_FALSE(finished);
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(Doc().detection_inputs) << "the detection result is cleared";
  // With 10 ms turns, two turns store some but not all of the 20,000.
  EXPECT_GT(Stored().size(), 0u) << "some went in";
  EXPECT_LT(Stored().size(), 20000u);

  // detection_inputs is NULL, so the machine findings go; the manual one was already deleted by
  // the replacement, so none remain.
  EXPECT_TRUE(db_->With([&](Connection& c) { return DiscardIncompleteDetections(c, doc_); }));
  EXPECT_TRUE(Stored().empty());
}

TEST_F(DetectionStoreTest, ACompleteSetIsNeverDiscarded) {
  EXPECT_FALSE(db_->With([&](Connection& c) { return DiscardIncompleteDetections(c, doc_); }));
  EXPECT_EQ(Stored().size(), 4u);
}

// A run that ended with the process: its document goes back to what its
// findings are, and a partly replaced set is not one of them.
TEST_F(DetectionStoreTest, RecoveryAfterACrashDropsAPartlyStoredSet) {
  // Taken before both recoveries, to show that only the second one raises it.
  const int64_t revision = Doc().revision;
  db_->With([&](Connection& c) {
    // detection_inputs is still set and no anonymization exists, so nothing is deleted and the
    // status returns to "detected" without a raise.
    RecoverInterruptedRuns(c);
    return 0;
  });
  EXPECT_EQ(Doc().status, "detected") << "storing had not begun";
  EXPECT_EQ(Stored().size(), 4u);

  db_->With([&](Connection& c) {
    SetDocumentStatus(c, doc_, "detecting");
    return 0;
  });
  ReplaceDetectionsInTurns(
      *db_, doc_, Findings(20000), [&, asked = 0](Connection&) mutable { return ++asked < 3; },
      [](Connection&) {}, kShortTurn);
  db_->With([&](Connection& c) {
    // Made after the interrupted replacement; recovery deletes only machine findings, so this one
    // is kept.
    InsertDetection(c, doc_, Finding(9, "manual"));
    RecoverInterruptedRuns(c);
    return 0;
  });
  // detection_inputs is NULL, so the document is "uploaded" and its revision is raised by one.
  EXPECT_EQ(Doc().status, "uploaded");
  EXPECT_GT(Doc().revision, revision);
  const auto left = Stored();
  ASSERT_EQ(left.size(), 1u) << "only the manual finding made since stays";
  EXPECT_EQ(left[0].source, "manual");
}

}  // namespace
}  // namespace devbackend
