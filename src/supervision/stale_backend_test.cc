/*
 * Tests parse_backend_pid with a table of texts, then clear_stale_backend in a fresh test data
 * directory, capturing what it writes to standard error. The real-process cases start either an
 * ordinary sleep or the fake backend serving with two children, then check which of them survive.
 */
#include "supervision/stale_backend.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>

#include "supervision/child_process.h"
#include "supervision/testing/fake_backend.h"
#include "testing/test_data_dir.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::FakeBackendEnv;

// Each case gives the pid text and the value parse_backend_pid must return, or nothing.
TEST(ParseBackendPidTest, Table) {
  struct Case {
    std::string text;
    std::optional<uint32_t> pid;
  } cases[] = {
      {"1234", 1234},
      {"  1234\r\n", 1234},
      {"+1234", 1234},
      {"\xC2\xA0" "1234\xE2\x80\x83", 1234},  // Unicode white space
      {"0", 0},
      {"4294967295", 4294967295u},
      {"4294967296", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {"++1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_backend_pid(c.text), c.pid) << ::testing::PrintToString(c.text);
}

class StaleBackendTest : public ::testing::Test {
 protected:
  // Each test starts from an emptied directory, so no pid file is left from an earlier test.
  void SetUp() override { testing::clear_test_data_dir(); }
  std::filesystem::path pid_file() const { return testing::test_data_dir() / "backend.pid"; }
  // Writes in binary so that bytes such as \xFF and \r\n reach the file exactly as given.
  void write_pid_file(const std::string& text) const { std::ofstream(pid_file(), std::ios::binary) << text; }

  // Runs the step and answers what it wrote to standard error.
  std::string clear() const {
    ::testing::internal::CaptureStderr();
    // A 1 ms pause keeps the kill test quick.
    clear_stale_backend(pid_file(), 1ms);
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(StaleBackendTest, TextsThatAreNoProcessIdOnlyDeleteTheFile) {
  // None of these texts parses to an id, so nothing is printed, yet the file is still deleted.
  for (std::string text : {"-1", "12a", "", "4294967296"}) {
    write_pid_file(text);
    EXPECT_EQ(clear(), "") << text;
    EXPECT_FALSE(std::filesystem::exists(pid_file())) << text;
  }
}

// A missing file, and one that is not UTF-8, both print nothing. The second is kept, because only
// a readable file is deleted.
TEST_F(StaleBackendTest, UnreadableFileIsLeftAlone) {
  EXPECT_EQ(clear(), "");  // missing
  write_pid_file("12\xFF");
  EXPECT_EQ(clear(), "");
  EXPECT_TRUE(std::filesystem::exists(pid_file()));
}

TEST_F(StaleBackendTest, ProcessOfAnotherNameIsNotKilled) {
  ChildSpec spec;
  spec.program = "sleep";
  spec.args = {"1000"};
  auto other = spawn_child(spec).release_value();
  std::string pid = std::to_string(other->pid());
  write_pid_file("  " + pid + "\r\n");
  EXPECT_EQ(clear(), "[tavrin] Stale PID " + pid + " is not a tavrin backend — not killing\n");
  EXPECT_FALSE(std::filesystem::exists(pid_file()));
  // An empty try_wait shows the process of another name is still running.
  EXPECT_FALSE(other->try_wait().release_value());
  (void)other->kill();
  (void)other->wait();
}

TEST_F(StaleBackendTest, StaleBackendAndItsChildrenAreKilled) {
  auto child_pids = testing::test_data_dir() / "children";
  FakeBackendEnv env;
  // With no handshake the fake backend only serves and starts two children that record their ids.
  env.set("FAKE_BACKEND_HANDSHAKE", "none").set("FAKE_BACKEND_CHILDREN", "2").set("FAKE_BACKEND_CHILD_PIDS",
                                                                                    child_pids.string());
  ChildSpec spec;
  spec.program = testing::fake_backend_path();
  spec.args = {"serve", "--host", "127.0.0.1", "--port", "0"};
  spec.stdout_stream = spec.stderr_stream = ChildSpec::Stream::Null;
  auto stale = spawn_child(spec).release_value();
  auto children = testing::wait_for_pids(child_pids, 2);
  ASSERT_EQ(children.size(), 2u);

  std::string pid = std::to_string(stale->pid());
  // The leading '+' shows the accepted form works on the real path too.
  write_pid_file("+" + pid);
  EXPECT_EQ(clear(), "[tavrin] Killing stale backend PID " + pid + "\n");
  EXPECT_FALSE(std::filesystem::exists(pid_file()));
  // The backend must die by SIGKILL, and its two children must be gone too.
  EXPECT_EQ(stale->wait().release_value().signal, SIGKILL);
  for (int child : children) EXPECT_TRUE(testing::process_gone(child)) << child;
}

}  // namespace
}  // namespace tavrin
