// Server-Sent Events framing for the detection and model download streams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace devbackend {

// "event: <name>\ndata: <compact JSON>\n\n". Compact JSON has no line
// break, so the data always fits one data line, and every frame, the last
// one included, ends with the blank line that completes it.
std::string SseFrame(std::string_view event, const Json& data);

// Writes each event as one write, so the event leaves the server at once.
class SseWriter {
 public:
  // Returns false when the client has gone.
  using Sink = std::function<bool(std::string_view)>;
  explicit SseWriter(Sink sink) : sink_(std::move(sink)) {}
  bool Send(std::string_view event, const Json& data) { return sink_(SseFrame(event, data)); }

 private:
  Sink sink_;
};

// The detection stream of one run: every event carries the document id, the
// run id and a sequence number that starts at 1 and grows by one per event.
class DetectionEventStream {
 public:
  DetectionEventStream(SseWriter& writer, std::string document_id, std::string run_id)
      : writer_(writer), document_id_(std::move(document_id)), run_id_(std::move(run_id)) {}

  bool Send(std::string_view event, Json fields);
  int64_t last_sequence() const { return sequence_; }

 private:
  SseWriter& writer_;
  std::string document_id_;
  std::string run_id_;
  int64_t sequence_ = 0;
};

}  // namespace devbackend
