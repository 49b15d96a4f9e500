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
#include <thread>

#include "child_process.h"
#include "collected_output.h"
#include "stale_backend.h"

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

// The process id in backend.pid, or 0.
pid_t recorded_backend(const fs::path& data) {
  std::string text = read_text(data / "backend.pid");
  return text.empty() ? 0 : static_cast<pid_t>(std::strtol(text.c_str(), nullptr, 10));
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
    root_ = fs::temp_directory_path() / ("host-restart-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // A copy of the host with, beside it where the host looks first, the
    // stand-in backend serving the test's page in place of the frontend.
    fs::create_directories(root_ / "backend");
    fs::copy_file(TAVRIN_HOST_PATH, root_ / "tavrin");
    fs::path backend = root_ / "backend/tavrin-backend";
    std::ofstream(backend) << "#!/bin/sh\n"
                           << "if [ \"$1\" = serve ]; then exec '" STAND_IN_BACKEND_PATH "' \"$@\" --frontend-dist '"
                           << (root_ / "pages").string() << "'; fi\n"
                           << "exec '" STAND_IN_BACKEND_PATH "' \"$@\"\n";
    fs::permissions(backend, fs::perms::owner_all);
    fs::copy(RESTART_TEST_PAGES_DIR, root_ / "pages");
    plan_restart(true);
  }

  // What the page does when it loads: ask for a restart or not.
  void plan_restart(bool restart) {
    std::ofstream(root_ / "pages/plan.json") << (restart ? R"({"restart":true})" : R"({"restart":false})");
  }
  void TearDown() override {
    if (root_.empty()) return;
    // A host killed by the test leaves its backend behind: stop it the way a
    // next start would.
    ::testing::internal::CaptureStderr();
    clear_stale_backend(root_ / "data/backend.pid", 0ms);
    ::testing::internal::GetCapturedStderr();
    fs::remove_all(root_);
  }

  fs::path root_;
};

TEST_F(RestartTest, LeavesOneHostAndOneBackend) {
  const fs::path data = root_ / "data";
  ChildSpec spec;
  spec.program = root_ / "tavrin";
  spec.env = {{"TAVRIN_DATA_DIR", data.string()},
              {"XDG_DATA_HOME", (root_ / "xdg-data").string()},
              {"XDG_CACHE_HOME", (root_ / "xdg-cache").string()},
              {"XDG_CONFIG_HOME", (root_ / "xdg-config").string()},
              {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
              {"TAVRIN_CRASH_REPORTING_SURFACE", "0"}};
  spec.stdout_stream = ChildSpec::Stream::Null;
  spec.stderr_stream = ChildSpec::Stream::Null;
  auto host = spawn_child(spec).release_value();
  const auto host_pid = static_cast<pid_t>(host->pid());
  const fs::path requests = data / "logs/sidecar-stderr.log";

  // Until the second start's backend has served the plan again. The first
  // page reads the plan seconds before a restarted host could show a page.
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  pid_t first_backend = 0, second_backend = 0;
  bool withdrawn = false;
  while (std::chrono::steady_clock::now() < deadline && !host->try_wait().value()) {
    std::this_thread::sleep_for(50ms);
    pid_t recorded = recorded_backend(data);
    if (!first_backend) first_backend = recorded;
    if (recorded && recorded != first_backend) second_backend = recorded;
    size_t plans_read = count(read_text(requests), "GET /plan.json");
    if (plans_read >= 1 && !withdrawn) {
      plan_restart(false);
      withdrawn = true;
    }
    if (second_backend && plans_read >= 2) break;
  }
  ASSERT_FALSE(host->try_wait().value().has_value()) << "the host ended instead of restarting";
  ASSERT_NE(first_backend, 0) << "no backend started:\n" << read_text(data / "logs/host.log");
  ASSERT_NE(second_backend, 0) << "no second backend started:\n" << read_text(data / "logs/host.log");
  ASSERT_GE(count(read_text(requests), "GET /plan.json"), 2u) << read_text(requests);

  // Give a stray second instance or backend the time to show up.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(processes_running("tavrin", data), std::vector<pid_t>{host_pid});
  EXPECT_EQ(processes_running("tavrin-backend", data), std::vector<pid_t>{second_backend});
  EXPECT_FALSE(alive(first_backend));
  std::string host_log = read_text(data / "logs/host.log");
  EXPECT_EQ(count(host_log, "Backend ready on port "), 2u) << host_log;

  (void)host->kill();
  (void)host->wait();
}

}  // namespace
}  // namespace tavrin
