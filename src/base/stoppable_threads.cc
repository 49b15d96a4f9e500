/*
 * Keeps the threads and the stop flag under one mutex; a condition variable wakes every pause once
 * the flag is set.
 */
#include "base/stoppable_threads.h"

#include <utility>

namespace tavrin {

webframe::Status StoppableThreads::spawn(std::function<void()> body) {
  std::lock_guard lock(mutex_);
  if (stopping_) return {};
  threads_.push_back(TRY(webframe::Thread::spawn({}, std::move(body))));
  return {};
}

bool StoppableThreads::wait_for_stop(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return stop_asked_.wait_for(lock, timeout, [this] { return stopping_; });
}

bool StoppableThreads::stop_requested() const {
  std::lock_guard lock(mutex_);
  return stopping_;
}

void StoppableThreads::stop_and_join() {
  std::lock_guard joining(joining_);
  std::vector<webframe::Thread> running;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Threads are joined after the lock is released, since a body still inside wait_for_stop needs
    // that mutex to return.
    running = std::exchange(threads_, {});
  }
  stop_asked_.notify_all();
  // A thread that panicked has ended too; its panic was reported.
  for (webframe::Thread& thread : running) (void)thread.join();
}

}  // namespace tavrin
