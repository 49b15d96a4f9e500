/*
 * Tests each termination signal in turn: the first raised signal reaches the callback through the
 * default main context, and afterwards all three have their default action, so another one kills
 * the process.
 */
#include "termination_signals.h"

#include <glib.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace webframe::gtk {
namespace {

bool has_default_action(int signal) {
  struct sigaction current {};
  ::sigaction(signal, nullptr, &current);
  return current.sa_handler == SIG_DFL;
}

// Runs the default main context until `done` or ten seconds passed.
template <typename Done>
bool iterate_until(Done done) {
  // Returns false at the ten-second deadline instead of hanging when the signal never arrives.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

class TerminationSignalsTest : public ::testing::TestWithParam<int> {};

TEST_P(TerminationSignalsTest, TheFirstSignalReachesTheLoopAndTheNextOneEndsTheProcess) {
  const int signal = GetParam();
  std::optional<int> received;
  watch_termination_signals([&](int number) { received = number; });
  ::raise(signal);
  // GLib hands the signal on only as the default main context is iterated, so the loop runs here.
  ASSERT_TRUE(iterate_until([&] { return received.has_value(); }));
  EXPECT_EQ(received, signal);
  for (int other : {SIGTERM, SIGINT, SIGHUP}) EXPECT_TRUE(has_default_action(other)) << other;
}

TEST_P(TerminationSignalsTest, ASecondSignalDuringTheExitEndsTheProcessAtOnce) {
  const int signal = GetParam();
  // A fresh process: a forked one lacks GLib's worker thread, which hands
  // signals on.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The callback raises SIGTERM, now at its default action, so the child dies by that signal
  // before _exit(0); _exit(1) runs only if the callback never came within the deadline.
  EXPECT_EXIT(
      {
        watch_termination_signals([](int) {
          // The exit's clean-up, interrupted by the next signal.
          ::raise(SIGTERM);
          ::_exit(0);
        });
        ::raise(signal);
        iterate_until([] { return false; });
        ::_exit(1);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

// Test names take glibc's abbreviation of each signal.
INSTANTIATE_TEST_SUITE_P(EachSignal, TerminationSignalsTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace webframe::gtk
