/*
 * Covers canonical_self_check_answer with a table of texts and run_packaged_self_check against the
 * fake backend, whose behaviour each case sets through FakeBackendEnv variables. The canonical
 * answer is the single string every passing run must return; failing runs are compared by the text
 * of their failure. Two tests read child process ids from a file the fake backend writes, to prove
 * that a timeout or a finished check leaves no process behind.
 */
#include "supervision/packaged_self_check.h"

#include <gtest/gtest.h>

#include "supervision/testing/fake_backend.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::FakeBackendEnv;

// The exact compact text every passing case must produce, with engines in kExpectedEngines order
// and status last.
const std::string kCanonical =
    R"({"engines":[{"engine":"ner","status":"ok"},{"engine":"ner-r","status":"ok"},{"engine":"slm","status":"ok"},{"engine":"ocr","status":"ok"}],"status":"ok"})";

// Puts status first and any extra members before the engines. For example, answer_with("X") gives
// {"status":"ok","engines":[X]}.
std::string answer_with(const std::string& engines, const std::string& extra = "") {
  return R"({"status":"ok",)" + extra + R"("engines":[)" + engines + "]}";
}
// The entries are in reverse order and one has its keys swapped, so a pass shows that order does
// not matter.
const std::string kFourEngines =
    R"({"engine":"ocr","status":"ok"},{"status":"ok","engine":"slm"},{"engine":"ner-r","status":"ok"},{"engine":"ner","status":"ok"})";

// Each text either yields kCanonical exactly or yields nothing.
TEST(SelfCheckAnswerTest, Table) {
  struct Case {
    std::string text;
    bool passes;
  } cases[] = {
      {kCanonical, true},
      {"\n  " + answer_with(kFourEngines) + " \r\n\t", true},
      {"\xC2\xA0" + answer_with(kFourEngines), true},
      {answer_with(kFourEngines, R"("version":"1.0",)"), false},
      {answer_with(kFourEngines + R"(,{"engine":"extra","status":"ok"})"), false},
      {answer_with(R"({"engine":"ocr","status":"ok","ms":3},{"engine":"slm","status":"ok"},{"engine":"ner-r","status":"ok"},{"engine":"ner","status":"ok"})"), false},
      {answer_with(R"({"engine":"ocr","status":"ok"},{"engine":"slm","status":"ok"},{"engine":"ner-r","status":"ok"},{"engine":"NER","status":"ok"})"), false},
      {answer_with(R"({"engine":"ocr","status":"ok"},{"engine":"ocr","status":"ok"},{"engine":"ner-r","status":"ok"},{"engine":"ner","status":"ok"})"), false},
      {answer_with(R"({"engine":"ocr","status":"failed"},{"engine":"slm","status":"ok"},{"engine":"ner-r","status":"ok"},{"engine":"ner","status":"ok"})"), false},
      {R"({"status":"OK","engines":[)" + kFourEngines + "]}", false},
      {R"({"status":"ok","engines":[)" + kFourEngines.substr(0, kFourEngines.rfind(",{")) + "]}", false},
      {R"({"status":"ok","engines":{}})", false},
      {answer_with(kFourEngines) + " {}", false},
      {"[" + answer_with(kFourEngines) + "]", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto canonical = canonical_self_check_answer(c.text);
    EXPECT_EQ(canonical.has_value(), c.passes) << c.text;
    // For failing cases value_or compares kCanonical with itself, so the text is only checked
    // where the case passes.
    EXPECT_EQ(canonical.value_or(kCanonical), kCanonical) << c.text;
  }
}

// Runs the fake backend's self-check; answers the result's text.
std::string run_check(std::chrono::milliseconds budget = 5s) {
  // The default 5 s budget is far above what the fake backend needs when it is not told to sleep.
  auto result = run_packaged_self_check(testing::fake_backend_path(), budget);
  // Collapses both outcomes into one string, so each case names either the canonical answer or a
  // failure name such as "timeout".
  return result.passed() ? result.answer() : std::string(self_check_failure_text(result.failure()));
}

// Each case is an environment for the fake backend and the string run_check should give back.
TEST(SelfCheckRunTest, OutcomesOfTheProcess) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string expected;
  } cases[] = {
      {{}, kCanonical},
      {{{"FAKE_BACKEND_CHECK_EXIT", "1"}}, "nonzero"},
      {{{"FAKE_BACKEND_CHECK_EXIT", "1"}, {"FAKE_BACKEND_CHECK_ANSWER", "\xFF"}}, "output"},
      {{{"FAKE_BACKEND_CHECK_ANSWER", ""}}, "malformed"},
      {{{"FAKE_BACKEND_CHECK_ANSWER", "engines ok"}}, "malformed"},
      // Far more than a pipe holds, written before the answer.
      {{{"FAKE_BACKEND_CHECK_FLOOD_BYTES", "4000000"}}, kCanonical},
  };
  // Each case sets its variables on its own FakeBackendEnv.
  for (const auto& c : cases) {
    FakeBackendEnv env;
    for (const auto& [name, value] : c.env) env.set(name, value);
    EXPECT_EQ(run_check(), c.expected) << ::testing::PrintToString(c.env);
  }
}

// A path that cannot be started must give Spawn, not a later failure.
TEST(SelfCheckRunTest, MissingExecutableCannotStart) {
  auto result = run_packaged_self_check("/nonexistent/tavrin-backend", 5s);
  ASSERT_FALSE(result.passed());
  EXPECT_EQ(result.failure(), SelfCheckFailure::Spawn);
}

// The backend would sleep 60 s, but the budget is 1 s. The elapsed-time bound shows the stop does
// not wait out the sleep, and both recorded children must be gone afterwards.
TEST(SelfCheckRunTest, TimeoutStopsTheCheckAndEverythingItStarted) {
  // The file name carries this test process's id, so concurrent runs do not share it.
  auto pid_file = std::filesystem::temp_directory_path() / ("self-check-children-" + std::to_string(::getpid()));
  // The fake backend appends to this file, so ids left from an earlier run are removed first.
  std::filesystem::remove(pid_file);
  FakeBackendEnv env;
  env.set("FAKE_BACKEND_CHECK_SLEEP_MS", "60000")
      .set("FAKE_BACKEND_CHILDREN", "2")
      .set("FAKE_BACKEND_CHILD_PIDS", pid_file.string());
  auto start = std::chrono::steady_clock::now();
  // Long enough for the check to have started its children.
  EXPECT_EQ(run_check(1s), "timeout");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // Waits until two ids appear in the file, since the children are recorded by the backend process
  // and not by this test.
  auto children = testing::wait_for_pids(pid_file, 2);
  ASSERT_EQ(children.size(), 2u);
  for (int child : children) EXPECT_TRUE(testing::process_gone(child)) << child;
  std::filesystem::remove(pid_file);
}

// A child that holds the output pipe open after the check exits must neither stall the read nor
// outlive the run.
TEST(SelfCheckRunTest, ChildrenLeftByAPassingCheckAreStoppedToo) {
  auto pid_file = std::filesystem::temp_directory_path() / ("self-check-leftovers-" + std::to_string(::getpid()));
  std::filesystem::remove(pid_file);
  FakeBackendEnv env;
  // The children keep the output pipe open after the check has ended.
  env.set("FAKE_BACKEND_CHILDREN", "1").set("FAKE_BACKEND_CHILD_PIDS", pid_file.string());
  EXPECT_EQ(run_check(), kCanonical);
  // A passing check must leave no process behind either, so the recorded child is checked for
  // being gone.
  auto children = testing::wait_for_pids(pid_file, 1);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_TRUE(testing::process_gone(children[0]));
  std::filesystem::remove(pid_file);
}

}  // namespace
}  // namespace tavrin
