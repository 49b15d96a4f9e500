/*
 * Tests PoisonLock. A guard gives access to the value. An exception thrown while a guard is held
 * poisons the lock for good, so later `lock()` calls give no value. A panicking thread poisons the
 * lock without ending the process. A guard taken in a destructor while an unrelated exception
 * unwinds does not poison.
 */
#include "webframe/poison_lock.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "webframe/thread.h"

namespace webframe {
namespace {

TEST(PoisonLockTest, GuardGivesTheValue) {
  PoisonLock<int> lock(4);
  {
    auto guard = lock.lock();
    ASSERT_TRUE(guard);
    **guard += 1;
  }
  EXPECT_EQ(**lock.lock(), 5);
  EXPECT_FALSE(lock.is_poisoned());
}

TEST(PoisonLockTest, ExceptionWhileHeldPoisonsForGood) {
  PoisonLock<int> lock(1);
  EXPECT_THROW(
      {
        auto guard = lock.lock();
        throw std::runtime_error("holder failed");
      },
      std::runtime_error);
  EXPECT_TRUE(lock.is_poisoned());
  EXPECT_FALSE(lock.lock().has_value());
  EXPECT_FALSE(lock.lock().has_value());
}

TEST(PoisonLockTest, PanickingThreadPoisonsAndTheProcessGoesOn) {
  auto lock = std::make_shared<PoisonLock<int>>(1);
  auto thread = Thread::spawn({}, [lock] {
    auto guard = lock->lock();
    panic("worker failed while holding the lock");
  });
  ASSERT_TRUE(thread.ok());
  // `join()` is false for a thread that panicked.
  EXPECT_FALSE(thread.value().join());
  EXPECT_TRUE(lock->is_poisoned());
}

TEST(PoisonLockTest, ExceptionAlreadyInFlightDoesNotPoison) {
  // A destructor that takes the lock during unwinding did not fail itself.
  PoisonLock<int> lock(1);
  struct TakesLockOnUnwind {
    PoisonLock<int>& lock;
    ~TakesLockOnUnwind() { auto guard = lock.lock(); }
  };
  EXPECT_THROW(
      {
        TakesLockOnUnwind taker{lock};
        throw std::runtime_error("unrelated");
      },
      std::runtime_error);
  EXPECT_FALSE(lock.is_poisoned());
}

}  // namespace
}  // namespace webframe
