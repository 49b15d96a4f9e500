// An exclusive, non-reentrant lock around a value that remembers a failure.
//
// If an exception unwinds through the scope of a guard (the holder panicked),
// the lock becomes poisoned for good: every later `lock()` answers nothing, so
// callers treat the value as unavailable. Nobody clears the poison.
//
//   PoisonLock<std::optional<int>> port;
//   if (auto guard = port.lock()) { **guard = 8080; }   // else: unavailable
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace webframe {

template <typename T>
class PoisonLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    ~Guard() {
      // Only an exception thrown after the guard was taken poisons: one that
      // was already in flight (a destructor taking the lock) does not.
      if (owner_ && std::uncaught_exceptions() > exceptions_at_entry_)
        owner_->poisoned_.store(true, std::memory_order_relaxed);
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonLock;
    Guard(PoisonLock* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

    PoisonLock* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  PoisonLock() = default;
  explicit PoisonLock(T value) : value_(std::move(value)) {}
  PoisonLock(const PoisonLock&) = delete;
  PoisonLock& operator=(const PoisonLock&) = delete;

  // Blocks until the lock is free. Answers the guard, or nothing (with the lock
  // already released) when the lock is poisoned.
  std::optional<Guard> lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (poisoned_.load(std::memory_order_relaxed)) return std::nullopt;
    return Guard(this, std::move(lock));
  }

  bool is_poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace webframe
