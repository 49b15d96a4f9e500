/*
 * Runs tasks on two pools of detached threads: a worker pool whose threads, once started, stay for
 * good, and a blocking pool that grows to 512 threads and shrinks back to none after ten seconds
 * without work. Each thread holds its pool by shared pointer, so a pool lives until its last
 * thread leaves, even after the runtime is gone. Destroying the runtime stops both pools: jobs
 * still queued are dropped and their cancel callbacks run, while running jobs finish on their own.
 */
#include "webframe/task_runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "webframe/panic.h"

namespace webframe {

// A queue served by threads that start on demand, up to `max_threads`, and
// leave after `idle` without work (down to `min_threads`).
struct TaskRuntime::Pool : std::enable_shared_from_this<Pool> {
  // `cancel` runs in place of `run` when the pool stops before the job starts; it may be empty.
  struct Job {
    std::function<void()> run;
    std::function<void()> cancel;
  };

  Pool(std::string name, size_t min_threads, size_t max_threads, std::chrono::milliseconds idle)
      : name(std::move(name)), min_threads(min_threads), max_threads(max_threads), idle(idle) {}

  void submit(Job job) {
    std::unique_lock lock(mutex);
    if (stopped) {
      // The cancel runs outside the lock, so a cancel that calls back into the pool cannot
      // deadlock on it.
      lock.unlock();
      if (job.cancel) job.cancel();
      return;
    }
    queue.push_back(std::move(job));
    // A thread starts only when none is idle; for example, with three threads busy and none
    // waiting, a fourth job starts a fourth thread, up to the maximum.
    if (idle_threads == 0 && threads < max_threads) {
      ++threads;
      // The lambda's shared pointer keeps the pool alive for as long as this detached thread runs.
      std::thread([self = shared_from_this()] { self->serve(); }).detach();
    } else {
      wake.notify_one();
    }
  }

  void serve() {
    set_current_thread_name(name);
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle_threads;
      // False only when `idle` passed with no work queued and no stop.
      bool has_work = wake.wait_for(lock, idle, [&] { return stopped || !queue.empty(); });
      --idle_threads;
      // A timed-out thread leaves only above `min_threads`; the worker pool's minimum equals its
      // maximum, so its threads never leave this way.
      if (stopped || (!has_work && threads > min_threads)) break;
      // Reached after a timeout at the minimum thread count: the thread goes back to waiting.
      if (queue.empty()) continue;
      Job job = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      // catch_panic confines a panic to its job, so the thread keeps serving.
      catch_panic(job.run);
      // Destroys the job's captures before taking the lock again, so their destructors run
      // unlocked.
      job = {};
      lock.lock();
    }
    --threads;
  }

  void stop() {
    std::deque<Job> dropped;
    {
      std::lock_guard lock(mutex);
      stopped = true;
      // The queue is taken under the lock and cancelled outside it, as in submit.
      dropped.swap(queue);
    }
    wake.notify_all();
    for (Job& job : dropped)
      if (job.cancel) job.cancel();
  }

  const std::string name;
  const size_t min_threads;
  const size_t max_threads;
  const std::chrono::milliseconds idle;

  std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> queue;
  size_t threads = 0;
  size_t idle_threads = 0;
  bool stopped = false;
};

TaskRuntime::TaskRuntime(size_t workers) {
  // Zero means one per hardware thread, at least two; hardware_concurrency itself may answer zero.
  if (workers == 0) workers = std::max(2u, std::thread::hardware_concurrency());
  // Minimum equals maximum, so worker threads start on demand and then stay; the 24-hour wait only
  // makes idle threads wake and wait again.
  workers_ = std::make_shared<Pool>("task-worker", workers, workers, std::chrono::hours(24));
  blocking_ = std::make_shared<Pool>("task-blocking", 0, 512, std::chrono::seconds(10));
}

TaskRuntime::~TaskRuntime() {
  workers_->stop();
  blocking_->stop();
}

void TaskRuntime::spawn(std::function<void()> task) { workers_->submit({std::move(task), nullptr}); }

void TaskRuntime::spawn_blocking(std::function<void()> job) { blocking_->submit({std::move(job), nullptr}); }

void TaskRuntime::spawn_blocking_or_cancel(std::function<void()> job, std::function<void()> on_cancel) {
  blocking_->submit({std::move(job), std::move(on_cancel)});
}

}  // namespace webframe
