// Poisons a PoisonLock the way a panicking holder would.
#pragma once

#include <stdexcept>

#include "webframe/poison_lock.h"

namespace tavrin::testing {

template <typename T>
void poison(webframe::PoisonLock<T>& lock) {
  try {
    auto guard = lock.lock();
    throw std::runtime_error("holder panicked");
  } catch (const std::runtime_error&) {
  }
}

}  // namespace tavrin::testing
