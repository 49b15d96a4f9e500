// The host program on a real X server (Xvfb) with the stand-in backend: what
// a user sees of the main window's life, from start to close.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/test_hosts.h"
#include "testing/x11_windows.h"

namespace tavrin::testing {
namespace {

using namespace std::chrono_literals;

// The window is found by this title together with the host's process id.
constexpr const char* kTitle = "Tavrin";

class WindowLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    x_ = X11Windows::connect();
    ASSERT_TRUE(x_) << "cannot open the display";
  }

  // ok() is true only when the host started, a window id was found and a backend pid was read; a
  // zero window or backend leaves it false.
  struct Started {
    std::unique_ptr<HostProcess> host;
    unsigned long window = 0;
    pid_t backend = 0;
    bool ok() const { return host && window && backend; }
  };

  // Starts the host over `pages` in a sandbox of this test and waits for its
  // window and its backend.
  Started start_host(TestPages pages) {
    // The sandbox is named after the running test, so each test's host works in a sandbox of its
    // own.
    sandbox_.emplace(::testing::UnitTest::GetInstance()->current_test_info()->name(), test_host(pages));
    Started started{sandbox_->start()};
    if (!started.host) return started;
    started.window = x_->wait_for_window(kTitle, started.host->pid(), 20s);
    auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<pid_t> backend;
    // The pid file is polled every 10 ms until it yields a pid or 20 s have passed; if it never
    // does, backend stays 0.
    while (!(backend = read_pid_file(sandbox_->backend_pid_file())) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    started.backend = backend.value_or(0);
    // This is an EXPECT rather than an ASSERT, so the partial result still reaches the caller,
    // which decides whether to stop. The host is known to be non-null here.
    EXPECT_TRUE(started.ok()) << started.host->errors();
    return started;
  }

  std::unique_ptr<X11Windows> x_;
  std::optional<HostSandbox> sandbox_;
};

TEST_F(WindowLifecycleTest, ClosingTheWindowStopsTheBackend) {
  auto [host, window, backend] = start_host(TestPages::Booting);
  ASSERT_TRUE(host && window && backend);
  EXPECT_TRUE(host->wait_for("[tavrin] Frontend boot beacon received\n", 20s)) << host->errors();

  // Closing the only window is what leads to the exit request.
  x_->request_close(window);
  EXPECT_EQ(host->wait_exit(20s), 0) << host->errors();
  std::string errors = host->errors();
  size_t requested = errors.find("[tavrin] ExitRequested — killing backend\n");
  size_t exited = errors.find("[tavrin] Exit — final cleanup\n");
  ASSERT_NE(requested, std::string::npos) << errors;
  ASSERT_NE(exited, std::string::npos) << errors;
  // The request note must come before the final note, which is the order an ordinary shutdown
  // writes them.
  EXPECT_LT(requested, exited);
  // The negated pid names the backend's process group, as the failure message says.
  EXPECT_TRUE(wait_gone(-backend, 5s)) << "the backend's process group outlived the host";
  EXPECT_FALSE(process_exists(backend));
  EXPECT_FALSE(std::filesystem::exists(sandbox_->backend_pid_file()));
}

TEST_F(WindowLifecycleTest, ASecondStartBringsTheRunningWindowForward) {
  auto [first, window, backend] = start_host(TestPages::Booting);
  ASSERT_TRUE(first && window);
  // Focus is moved away first, so that getting it back can only be the second start's doing.
  x_->focus_own_window();
  ASSERT_FALSE(x_->has_focus(window));

  auto second = sandbox_->start();
  ASSERT_TRUE(second);
  // The second start hands off to the running instance and ends with code 0.
  EXPECT_EQ(second->wait_exit(20s), 0) << second->errors();
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!x_->has_focus(window) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(x_->has_focus(window)) << "the first instance's window did not take the focus";
  // A zero wait gives nullopt while the process is still running.
  EXPECT_EQ(first->wait_exit(0ms), std::nullopt) << "the first instance ended";
  EXPECT_EQ(x_->find_window(kTitle, first->pid()), window) << "still the one window";
}

TEST_F(WindowLifecycleTest, ThePageCannotLeaveTheHostsOrigins) {
  auto started = start_host(TestPages::Silent);
  auto& host = started.host;
  ASSERT_TRUE(host);
  // The host keeps running after the blocked navigation, as the next check shows.
  EXPECT_TRUE(host->wait_for("[tavrin] Blocked in-app navigation to https://example.com/elsewhere\n", 10s))
      << host->errors();
  EXPECT_EQ(host->wait_exit(0ms), std::nullopt);
}

// The silent page never signals boot, so the watcher rebuilds the main window after 10 s.
TEST_F(WindowLifecycleTest, ASilentBootPageGetsItsWindowRebuiltOnce) {
  auto [host, window, backend] = start_host(TestPages::Silent);
  ASSERT_TRUE(host && backend);

  auto detected = host->wait_for(
      "[tavrin] Frontend did not signal boot within 10s — recreating main window (white-window self-heal)\n", 20s);
  ASSERT_TRUE(detected) << host->errors();
  EXPECT_TRUE(host->wait_for("[tavrin] Main window recreated after white-window self-heal\n", 10s, *detected))
      << host->errors();
  EXPECT_NE(x_->wait_for_window(kTitle, host->pid(), 5s), 0u);
  EXPECT_EQ(host->wait_exit(0ms), std::nullopt) << "the host ended";
  // The backend lives on because the exit request that the rebuild caused was refused.
  EXPECT_TRUE(process_exists(backend)) << "the backend did not survive the rebuild";

  std::string errors = host->errors();
  const std::string suppressed = "Exit request during white-window self-heal — suppressed (rebuild in flight)";
  size_t first = errors.find(suppressed);
  EXPECT_NE(first, std::string::npos) << errors;
  // Exactly one refusal is expected for the one rebuild, and no "killing backend" note, so no exit
  // request reached the clean-up.
  EXPECT_EQ(errors.find(suppressed, first + 1), std::string::npos) << "suppressed more than once";
  EXPECT_EQ(errors.find("killing backend"), std::string::npos) << errors;
}

}  // namespace
}  // namespace tavrin::testing
