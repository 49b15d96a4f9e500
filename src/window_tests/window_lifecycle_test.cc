// The host program on a real X server (Xvfb) with the stand-in backend: what
// a user sees of the main window's life, from start to close.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host_process.h"
#include "x11_windows.h"

namespace tavrin::window_tests {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Tavrin";

class WindowLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips when DISPLAY is unset. A set DISPLAY that cannot be opened fails the test instead.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    x_ = X11Windows::connect();
    ASSERT_TRUE(x_) << "cannot open the display";
  }

  void use_pages(Pages pages) {
    // The test's name becomes the sandbox name, so each test gets its own folder.
    sandbox_.emplace(::testing::UnitTest::GetInstance()->current_test_info()->name(), pages);
  }

  // Starts the host and waits for its window and a running backend.
  std::unique_ptr<HostProcess> start_host(unsigned long& window, pid_t& backend) {
    auto host = sandbox_->start();
    EXPECT_TRUE(host);
    if (!host) return host;
    window = x_->wait_for_window(kTitle, host->pid(), 20s);
    EXPECT_NE(window, 0u) << host->errors();
    auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<pid_t> pid;
    // The pid file appears only once the launcher has started the backend. If it is still missing
    // after 20 s of polling every 10 ms, backend stays 0, which callers assert on.
    while (!(pid = read_pid_file(sandbox_->backend_pid_file())) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(pid) << host->errors();
    backend = pid.value_or(0);
    return host;
  }

  std::unique_ptr<X11Windows> x_;
  std::optional<HostSandbox> sandbox_;
};

TEST_F(WindowLifecycleTest, ClosingTheWindowStopsTheBackend) {
  use_pages(Pages::Booting);
  unsigned long window = 0;
  pid_t backend = 0;
  auto host = start_host(window, backend);
  ASSERT_TRUE(host && window && backend);
  // The boot beacon line shows the page loaded before the close is requested.
  EXPECT_TRUE(host->wait_for("[tavrin] Frontend boot beacon received\n", 20s)) << host->errors();

  x_->request_close(window);
  EXPECT_EQ(host->wait_exit(20s), 0) << host->errors();
  std::string errors = host->errors();
  size_t requested = errors.find("[tavrin] ExitRequested — killing backend\n");
  size_t exited = errors.find("[tavrin] Exit — final cleanup\n");
  ASSERT_NE(requested, std::string::npos) << errors;
  ASSERT_NE(exited, std::string::npos) << errors;
  // The exit-request line must come before the final clean-up line, which shows the backend is
  // stopped on the request and not only at exit.
  EXPECT_LT(requested, exited);
  // The negated pid checks the backend's whole process group; the plain pid and the pid file,
  // which must be removed, are checked afterwards.
  EXPECT_TRUE(wait_gone(-backend, 5s)) << "the backend's process group outlived the host";
  EXPECT_FALSE(process_exists(backend));
  EXPECT_FALSE(std::filesystem::exists(sandbox_->backend_pid_file()));
}

TEST_F(WindowLifecycleTest, ASecondStartBringsTheRunningWindowForward) {
  use_pages(Pages::Booting);
  unsigned long window = 0;
  pid_t backend = 0;
  auto first = start_host(window, backend);
  ASSERT_TRUE(first && window);
  x_->focus_own_window();
  // Moving focus to the test's own window first means that a later focus on the host's window was
  // caused by the second start.
  ASSERT_FALSE(x_->has_focus(window));

  auto second = sandbox_->start();
  ASSERT_TRUE(second);
  // The second start must end by itself with code 0 while the first keeps running.
  EXPECT_EQ(second->wait_exit(20s), 0) << second->errors();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!x_->has_focus(window) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(x_->has_focus(window)) << "the first instance's window did not take the focus";
  EXPECT_EQ(first->wait_exit(0ms), std::nullopt) << "the first instance ended";
  // The same window id is found, so the second start neither rebuilt the window nor opened
  // another.
  EXPECT_EQ(x_->find_window(kTitle, first->pid()), window) << "still the one window";
}

TEST_F(WindowLifecycleTest, ThePageCannotLeaveTheHostsOrigins) {
  use_pages(Pages::Silent);
  unsigned long window = 0;
  pid_t backend = 0;
  auto host = start_host(window, backend);
  ASSERT_TRUE(host);
  // The silent pages try to navigate away. The guard's log line for that exact URL shows the
  // denial, and the host must still be running.
  EXPECT_TRUE(host->wait_for("[tavrin] Blocked in-app navigation to https://example.com/elsewhere\n", 10s))
      << host->errors();
  EXPECT_EQ(host->wait_exit(0ms), std::nullopt);
}

TEST_F(WindowLifecycleTest, ASilentBootPageGetsItsWindowRebuiltOnce) {
  use_pages(Pages::Silent);
  unsigned long window = 0;
  pid_t backend = 0;
  auto host = start_host(window, backend);
  ASSERT_TRUE(host && backend);

  auto detected = host->wait_for(
      "[tavrin] Frontend did not signal boot within 10s — recreating main window (white-window self-heal)\n", 20s);
  ASSERT_TRUE(detected) << host->errors();
  // The done line is searched from just past the start line, so it must come after it.
  EXPECT_TRUE(host->wait_for("[tavrin] Main window recreated after white-window self-heal\n", 10s, *detected))
      << host->errors();
  // A window with the title is found again after the rebuild.
  EXPECT_NE(x_->wait_for_window(kTitle, host->pid(), 5s), 0u);
  EXPECT_EQ(host->wait_exit(0ms), std::nullopt) << "the host ended";
  EXPECT_TRUE(process_exists(backend)) << "the backend did not survive the rebuild";

  std::string errors = host->errors();
  const std::string suppressed = "Exit request during white-window self-heal — suppressed (rebuild in flight)";
  size_t first = errors.find(suppressed);
  EXPECT_NE(first, std::string::npos) << errors;
  EXPECT_EQ(errors.find(suppressed, first + 1), std::string::npos) << "suppressed more than once";
  // The destroy's exit request is suppressed exactly once and the backend is never killed, which
  // is why it survives the rebuild.
  EXPECT_EQ(errors.find("killing backend"), std::string::npos) << errors;
}

}  // namespace
}  // namespace tavrin::window_tests
