/*
 * Checks that a pool limited to three threads runs three blocking jobs at once, queues the other
 * two and still runs them on shutdown.
 */
#include "http/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace devbackend {
namespace {

TEST(WorkerPoolTest, GrowsToItsLimitThenQueues) {
  WorkerPool pool(3);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started{0};
  for (int i = 0; i < 5; ++i) {
    pool.enqueue([&] {
      ++started;
      released.wait();
    });
  }
  while (started < 3) std::this_thread::yield();
  EXPECT_EQ(pool.threads(), 3u);
  EXPECT_EQ(started, 3) << "jobs beyond the limit wait";
  // Released before shutdown, because shutdown joins threads whose jobs still wait on this future.
  release.set_value();
  pool.shutdown();
  EXPECT_EQ(started, 5) << "shutdown runs what was queued";
}

}  // namespace
}  // namespace devbackend
