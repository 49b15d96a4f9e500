// The threads that serve the stand-in's connections.
//
// A connection holds its thread while it waits for a request, so a fixed,
// small pool lets a handful of slow or idle clients shut everyone else out.
// This pool starts a thread whenever a job finds no idle one, up to
// `max_threads`; beyond that, jobs wait in the order they came.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace devbackend {

class WorkerPool : public httplib::TaskQueue {
 public:
  explicit WorkerPool(size_t max_threads) : max_threads_(max_threads) {}
  ~WorkerPool() override { shutdown(); }

  void enqueue(std::function<void()> job) override;
  // Runs the jobs still queued, then ends and joins every thread. Idempotent.
  void shutdown() override;

  // Threads started so far (they stay until shutdown).
  size_t threads() const;

 private:
  void Work();

  const size_t max_threads_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace devbackend
