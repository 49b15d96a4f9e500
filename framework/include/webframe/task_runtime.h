// The asynchronous task runtime: a fixed pool of workers for short tasks and an
// elastic pool for blocking work (dialogs, file and network I/O).
//
// Tasks are plain callables. A task that must wait for blocking work calls
// `run_blocking`, which hands the job to the blocking pool and waits for it on
// the worker; the blocking pool grows on demand, so waiting workers never
// starve blocking jobs. A panic inside a task or a blocking job is reported to
// the panic hook and ends only that task or job.
#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>

#include "webframe/status.h"

namespace webframe {

class TaskRuntime {
 public:
  // `workers` 0 means one per processor. Blocking threads are created on
  // demand and leave after being idle for a while.
  explicit TaskRuntime(size_t workers = 0);
  // Stops accepting work; queued jobs that have not started are cancelled.
  // Running jobs are not waited for (their threads are detached).
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Queues `task` on the worker pool. Thread-safe. Ignored after shutdown.
  void spawn(std::function<void()> task);
  // Queues `job` on the blocking pool. Thread-safe. Ignored after shutdown.
  void spawn_blocking(std::function<void()> job);

  // Runs `job` on the blocking pool and waits for its result. Fails with
  // kBlockingJobPanicked when the job panicked, kBlockingJobCancelled when the
  // runtime shut down before the job ran. Callable from any thread.
  template <typename F, typename R = std::invoke_result_t<F>>
  ErrorOr<std::conditional_t<std::is_void_v<R>, std::monostate, R>> run_blocking(F job);

  static constexpr const char* kBlockingJobPanicked = "blocking task panicked";
  static constexpr const char* kBlockingJobCancelled = "blocking task was cancelled";

 private:
  struct Pool;
  // Runs `job`; `on_cancel` instead when the job is dropped unstarted.
  void spawn_blocking_or_cancel(std::function<void()> job, std::function<void()> on_cancel);

  std::shared_ptr<Pool> workers_;
  std::shared_ptr<Pool> blocking_;
};

template <typename F, typename R>
ErrorOr<std::conditional_t<std::is_void_v<R>, std::monostate, R>> TaskRuntime::run_blocking(F job) {
  using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  auto promise = std::make_shared<std::promise<ErrorOr<Value>>>();
  auto future = promise->get_future();
  spawn_blocking_or_cancel(
      [promise, job = std::move(job)]() mutable {
        std::optional<Value> result;
        bool returned = catch_panic([&] {
          if constexpr (std::is_void_v<R>) {
            job();
            result.emplace();
          } else {
            result.emplace(job());
          }
        });
        if (returned)
          promise->set_value(std::move(*result));
        else
          promise->set_value(Error(kBlockingJobPanicked));
      },
      [promise] { promise->set_value(Error(kBlockingJobCancelled)); });
  return future.get();
}

}  // namespace webframe
