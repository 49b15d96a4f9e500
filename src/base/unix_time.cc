/*
 * Wall-clock time truncated to whole seconds, clamped at zero for clocks before the epoch.
 */
#include "base/unix_time.h"

#include <chrono>

namespace tavrin {

uint64_t unix_now_secs() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : static_cast<uint64_t>(seconds);
}

}  // namespace tavrin
