// The whole host restarting itself: a page at the backend's origin calls
// restart_application once; afterwards exactly one host and one backend run,
// the host under its old process id with a new backend, and the old backend
// is gone. Runs under Xvfb (scripts/test-host); skipped without a display.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

#include "testing/text_and_waits.h"
#include "testing/whole_host.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::read_text;

size_t count(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// The processes of this test's host (those whose environment names its data
// directory) by the name of their executable; the webview's own processes
// carry the environment too but run other programs.
std::vector<pid_t> processes_running(const std::string& program, const fs::path& data) {
  const std::string marker = "TAVRIN_DATA_DIR=" + data.string();
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    fs::path exe = fs::read_symlink(entry.path() / "exe", error);
    if (error || exe.filename() != program) continue;
    std::string environ = read_text(entry.path() / "environ");
    std::replace(environ.begin(), environ.end(), '\0', '\n');
    if (count(environ + "\n", marker + "\n") == 0) continue;
    found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

class RestartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run through scripts/test-host)";
    // The stand-in backend serves the test's page in place of the frontend.
    pages_ = ::testing::TempDir() + "restart-pages-" + std::to_string(::getpid());
    fs::remove_all(pages_);
    fs::copy(RESTART_TEST_PAGES_DIR, pages_);
    sandbox_.emplace("restart", testing::HostSandboxOptions{
                                    .host = TAVRIN_HOST_PATH, .backend = STAND_IN_BACKEND_PATH, .backend_pages = pages_});
    plan_restart(true);
  }
  void TearDown() override {
    sandbox_.reset();
    fs::remove_all(pages_);
  }

  // What the page does when it loads: ask for a restart or not.
  void plan_restart(bool restart) {
    std::ofstream(pages_ / "plan.json") << (restart ? R"({"restart":true})" : R"({"restart":false})");
  }

  fs::path pages_;
  std::optional<testing::HostSandbox> sandbox_;
};

TEST_F(RestartTest, LeavesOneHostAndOneBackend) {
  const fs::path data = sandbox_->data_dir();
  auto host = sandbox_->start();
  ASSERT_TRUE(host);
  const auto host_pid = host->pid();
  const fs::path requests = sandbox_->backend_requests();

  // Until the second start's backend has served the plan again. The first
  // page reads the plan seconds before a restarted host could show a page.
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  pid_t first_backend = 0, second_backend = 0;
  bool withdrawn = false;
  while (std::chrono::steady_clock::now() < deadline && !host->ended()) {
    std::this_thread::sleep_for(50ms);
    pid_t recorded = testing::read_pid_file(sandbox_->backend_pid_file()).value_or(0);
    if (!first_backend) first_backend = recorded;
    if (recorded && recorded != first_backend) second_backend = recorded;
    size_t plans_read = count(read_text(requests), "GET /plan.json");
    if (plans_read >= 1 && !withdrawn) {
      plan_restart(false);
      withdrawn = true;
    }
    if (second_backend && plans_read >= 2) break;
  }
  ASSERT_FALSE(host->ended()) << "the host ended instead of restarting";
  ASSERT_NE(first_backend, 0) << "no backend started:\n" << read_text(sandbox_->host_log());
  ASSERT_NE(second_backend, 0) << "no second backend started:\n" << read_text(sandbox_->host_log());
  ASSERT_GE(count(read_text(requests), "GET /plan.json"), 2u) << read_text(requests);

  // Give a stray second instance or backend the time to show up.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(processes_running("tavrin", data), std::vector<pid_t>{host_pid});
  EXPECT_EQ(processes_running("tavrin-backend", data), std::vector<pid_t>{second_backend});
  EXPECT_FALSE(alive(first_backend));
  std::string host_log = read_text(sandbox_->host_log());
  EXPECT_EQ(count(host_log, "Backend ready on port "), 2u) << host_log;
}

}  // namespace
}  // namespace tavrin
