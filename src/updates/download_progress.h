// When an update download reports its progress to the page.
#pragma once

#include <cstdint>
#include <optional>

#include "webframe/json.h"

namespace tavrin {

// Downloads report at most once per this many bytes, plus once at the end.
inline constexpr uint64_t kProgressStep = 1024 * 1024;

// The two counters of one download, both starting at 0.
class DownloadProgress {
 public:
  // Counts a received piece; answers the payload {downloaded, total} of
  // `update-download-progress` when an event is due: a full step (or more)
  // since the last event, or the bytes received equal the announced total.
  std::optional<webframe::Json> on_piece(uint64_t length, std::optional<uint64_t> total);

 private:
  uint64_t received_ = 0;
  uint64_t at_last_event_ = 0;
};

}  // namespace tavrin
