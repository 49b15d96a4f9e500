// The whole host under a real display: it starts, launches its backend,
// waits for it to answer and moves its window to the backend's origin. Runs
// under Xvfb (scripts/test-host); skipped without a display.
//
// The backend is the stand-in beside the host (<build>/backend) when it was
// built, else the supervision tests' fake backend through APPDIR.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "collected_output.h"
#include "stale_backend.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

using testing::CollectedOutput;
using testing::read_text;

class HostStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run through scripts/test-host)";
    root_ = fs::temp_directory_path() / ("host-start-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "appdir/usr/lib/Tavrin/backend");
    fs::create_symlink(FAKE_BACKEND_PATH, root_ / "appdir/usr/lib/Tavrin/backend/tavrin-backend");
  }
  void TearDown() override {
    if (root_.empty()) return;
    // The host was killed, so its backend is left behind: stop it the way a
    // next start would.
    ::testing::internal::CaptureStderr();
    clear_stale_backend(root_ / "data/backend.pid", 0ms);
    ::testing::internal::GetCapturedStderr();
    fs::remove_all(root_);
  }

  fs::path root_;
};

TEST_F(HostStartTest, HostMovesToTheBackendOnceItAnswers) {
  ChildSpec spec;
  spec.program = TAVRIN_HOST_PATH;
  spec.env = {{"TAVRIN_DATA_DIR", (root_ / "data").string()},
              {"APPDIR", (root_ / "appdir").string()},
              {"XDG_DATA_HOME", (root_ / "xdg-data").string()},
              {"XDG_CACHE_HOME", (root_ / "xdg-cache").string()},
              {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
              {"TAVRIN_CRASH_REPORTING_SURFACE", "0"}};
  const auto start = std::chrono::steady_clock::now();
  auto host = spawn_child(spec).release_value();
  CollectedOutput out(host->take_stdout()), err(host->take_stderr());

  const fs::path requests = root_ / "data/logs/sidecar-stderr.log";
  bool loaded = false;
  while (!loaded && std::chrono::steady_clock::now() - start < 60s && !host->try_wait().value()) {
    std::this_thread::sleep_for(20ms);
    loaded = read_text(requests).find("GET / 200") != std::string::npos;
  }
  // The process is listed under the executable's name (`ps`, `pgrep tavrin`),
  // not under the name of one of its threads.
  const std::string listed_as = read_text("/proc/" + std::to_string(host->pid()) + "/comm");
  (void)host->kill();
  (void)host->wait();
  ASSERT_TRUE(loaded) << "host output:\n" << err.text() << "\nbackend requests:\n" << read_text(requests);
  EXPECT_EQ(listed_as, fs::path(TAVRIN_HOST_PATH).filename().string() + "\n");

  // The probe, with both headers accepted, comes before the page load.
  std::string log = read_text(requests);
  size_t probe = log.find("GET /api/readiness 200\n");
  ASSERT_NE(probe, std::string::npos) << log;
  EXPECT_LT(probe, log.find("GET / 200"));
  std::string host_log = read_text(root_ / "data/logs/host.log");
  EXPECT_NE(host_log.find("Packaged engine import self-check passed: "), std::string::npos) << host_log;
  EXPECT_NE(host_log.find("Backend ready on port "), std::string::npos) << host_log;
  // The move to the backend's origin is never refused. (The boot page's own
  // first load may be: WebKit decides it only once its web process runs, and
  // a backend as quick as the stand-in is known by then, which closes the
  // asset origin.)
  EXPECT_EQ(host_log.find("Blocked in-app navigation to http"), std::string::npos) << host_log;
}

}  // namespace
}  // namespace tavrin
