#pragma once

#include <cstdint>

namespace tavrin {

// Whole seconds since 1970-01-01 00:00:00 UTC from the wall clock; 0 when the
// clock is set earlier than that.
uint64_t unix_now_secs();

}  // namespace tavrin
