// The whole host under a real display: it starts, launches its backend,
// waits for it to answer and moves its window to the backend's origin. Runs
// under Xvfb (scripts/test-host); skipped without a display.
#include <gtest/gtest.h>

#include <chrono>

#include "testing/text_and_waits.h"
#include "testing/whole_host.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::read_text;

TEST(HostStartTest, HostMovesToTheBackendOnceItAnswers) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run through scripts/test-host)";
  testing::HostSandbox sandbox("start", {.host = TAVRIN_HOST_PATH, .backend = STAND_IN_BACKEND_PATH});
  auto host = sandbox.start();
  ASSERT_TRUE(host);

  const bool loaded = testing::wait_for_line(sandbox.backend_requests(), testing::line_containing("GET / 200"),
                                             [&] { return host->ended(); }, 60s);
  ASSERT_TRUE(loaded) << "host output:\n" << host->errors() << "\nbackend requests:\n"
                      << read_text(sandbox.backend_requests());
  // The process is listed under the executable's name (`ps`, `pgrep tavrin`),
  // not under the name of one of its threads.
  EXPECT_EQ(read_text("/proc/" + std::to_string(host->pid()) + "/comm"),
            std::filesystem::path(TAVRIN_HOST_PATH).filename().string() + "\n");

  // The probe, with both headers accepted, comes before the page load.
  std::string log = read_text(sandbox.backend_requests());
  size_t probe = log.find("GET /api/readiness 200\n");
  ASSERT_NE(probe, std::string::npos) << log;
  EXPECT_LT(probe, log.find("GET / 200"));
  std::string host_log = read_text(sandbox.host_log());
  EXPECT_NE(host_log.find("Packaged engine import self-check passed: "), std::string::npos) << host_log;
  EXPECT_NE(host_log.find("Backend ready on port "), std::string::npos) << host_log;
  // The move to the backend's origin is never refused. (The boot page's own
  // first load may be: WebKit decides it only once its web process runs, and
  // a backend as quick as the stand-in is known by then, which closes the asset
  // origin.)
  EXPECT_EQ(host_log.find("Blocked in-app navigation to http"), std::string::npos) << host_log;
}

}  // namespace
}  // namespace tavrin
