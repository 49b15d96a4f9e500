// Threads that run until they are asked to stop, and the one call that stops
// them and waits for their end.
//
// Their bodies pause with `wait_for_stop`, which returns early once stopping
// was asked for; a body that sees the request returns. After `stop_and_join`
// no thread of the group runs any more, and none is started.
//
//   StoppableThreads threads;
//   TRY(threads.spawn([&threads] {
//     while (!threads.wait_for_stop(std::chrono::seconds(2))) look();
//   }));
//   ...
//   threads.stop_and_join();
//
// Every call may come from any thread; `stop_and_join` not from a thread of
// the group, which would wait for itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "webframe/status.h"
#include "webframe/thread.h"

namespace tavrin {

class StoppableThreads {
 public:
  StoppableThreads() = default;
  StoppableThreads(const StoppableThreads&) = delete;
  StoppableThreads& operator=(const StoppableThreads&) = delete;
  // Threads never joined are left to end on their own: whatever their bodies
  // use must outlive them without the group's help.
  ~StoppableThreads() = default;

  // Starts `body` on a new plain, unnamed thread. Once stopping was asked
  // for, starts nothing and succeeds. Fails when the thread cannot be
  // started.
  webframe::Status spawn(std::function<void()> body);

  // Pauses up to `timeout`; answers whether stopping was asked for (at once
  // when it was already).
  bool wait_for_stop(std::chrono::milliseconds timeout) const;
  bool stop_requested() const;

  // Asks every thread to stop and returns once each has ended, also when
  // another caller is stopping them at the same time.
  void stop_and_join();

 private:
  // Held by the one caller that joins, so a second caller returns only once
  // the threads have ended.
  std::mutex joining_;
  mutable std::mutex mutex_;
  mutable std::condition_variable stop_asked_;
  bool stopping_ = false;                 // guarded by mutex_
  std::vector<webframe::Thread> threads_;  // guarded by mutex_
};

}  // namespace tavrin
