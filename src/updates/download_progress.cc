/*
 * Counts received bytes and yields a payload once a full kProgressStep has passed since the last
 * one, or when the count exactly equals the total.
 */
#include "updates/download_progress.h"

namespace tavrin {

std::optional<webframe::Json> DownloadProgress::on_piece(uint64_t length, std::optional<uint64_t> total) {
  received_ += length;
  bool step_done = received_ - at_last_event_ >= kProgressStep;
  bool complete = total && received_ == *total;
  if (!step_done && !complete) return std::nullopt;
  at_last_event_ = received_;
  return webframe::Json{{"downloaded", received_}, {"total", total ? webframe::Json(*total) : webframe::Json(nullptr)}};
}

}  // namespace tavrin
