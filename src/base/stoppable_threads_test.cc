#include "base/stoppable_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Pauses far longer than any test runs: only the stop ends them.
constexpr std::chrono::milliseconds kForever = std::chrono::hours(1);

TEST(StoppableThreadsTest, TheStopEndsEveryPauseAndWaitsForEveryThread) {
  StoppableThreads threads;
  std::atomic<int> ended = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(threads
                    .spawn([&] {
                      while (!threads.wait_for_stop(kForever)) {
                      }
                      std::this_thread::sleep_for(20ms);  // still at work when asked
                      ++ended;
                    })
                    .ok());
  }
  EXPECT_FALSE(threads.stop_requested());
  EXPECT_FALSE(threads.wait_for_stop(1ms));
  threads.stop_and_join();
  EXPECT_EQ(ended, 3);
  EXPECT_TRUE(threads.stop_requested());
  EXPECT_TRUE(threads.wait_for_stop(kForever));
}

TEST(StoppableThreadsTest, NothingStartsOnceStopped) {
  StoppableThreads threads;
  threads.stop_and_join();
  std::atomic<bool> ran = false;
  EXPECT_TRUE(threads.spawn([&] { ran = true; }).ok());
  threads.stop_and_join();  // would wait for a thread that had started
  EXPECT_FALSE(ran);
}

// Two callers stop the group at once (the host's exit and an update, say):
// neither returns while a thread of it still runs.
TEST(StoppableThreadsTest, EveryCallerOfTheStopWaitsForTheEnd) {
  StoppableThreads threads;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> ended = false;
  ASSERT_TRUE(threads
                  .spawn([&] {
                    threads.wait_for_stop(kForever);
                    released.wait();
                    ended = true;
                  })
                  .ok());
  std::thread first([&] { threads.stop_and_join(); });
  while (!threads.stop_requested()) std::this_thread::yield();
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    release.set_value();
  });
  threads.stop_and_join();
  EXPECT_TRUE(ended);
  first.join();
  releaser.join();
}

}  // namespace
}  // namespace tavrin
