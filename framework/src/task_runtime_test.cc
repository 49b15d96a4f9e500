/*
 * Tests the task runtime: run_blocking answers the job's value or a fixed panic message, the
 * blocking pool keeps adding threads while every job waits on the others, and a task that panics
 * does not stop the next task on the same worker.
 */
#include "webframe/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace webframe {
namespace {

TEST(TaskRuntimeTest, RunBlockingGivesTheResultOrThePanic) {
  TaskRuntime runtime(2);
  auto value = runtime.run_blocking([] { return 6 * 7; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value.value(), 42);

  auto failed = runtime.run_blocking([]() -> int { panic("job failed"); });
  ASSERT_TRUE(failed.is_error());
  EXPECT_EQ(failed.error().message(), TaskRuntime::kBlockingJobPanicked);
}

TEST(TaskRuntimeTest, BlockingPoolGrowsPastWaitingJobs) {
  // Every job waits for all the others: only a pool that grows finishes.
  TaskRuntime runtime(1);
  // With one worker, these sixteen jobs finish only if the blocking pool runs all of them at once.
  constexpr int kJobs = 16;
  std::atomic<int> arrived{0};
  std::promise<void> all_arrived;
  auto all = all_arrived.get_future().share();
  std::vector<std::future<void>> done;
  for (int i = 0; i < kJobs; ++i) {
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    // Each job owns its promise through a shared pointer; the captured references stay valid
    // because the test waits for every job before returning.
    runtime.spawn_blocking([&, finished] {
      if (++arrived == kJobs) all_arrived.set_value();
      all.wait();
      finished->set_value();
    });
  }
  for (auto& f : done) f.wait();
  EXPECT_EQ(arrived.load(), kJobs);
}

TEST(TaskRuntimeTest, PanickingTaskEndsOnlyItself) {
  // One worker: the second task runs only if that thread survived the first task's panic.
  TaskRuntime runtime(1);
  runtime.spawn([] { panic("task failed"); });
  std::promise<int> next;
  runtime.spawn([&] { next.set_value(1); });
  EXPECT_EQ(next.get_future().get(), 1);
}

}  // namespace
}  // namespace webframe
