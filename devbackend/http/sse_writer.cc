/*
 * Builds SSE frames and stamps each detection event with its run's ids and a sequence number.
 */
#include "http/sse_writer.h"

namespace devbackend {

std::string SseFrame(std::string_view event, const Json& data) {
  std::string frame;
  frame.reserve(32);
  frame += "event: ";
  frame += event;
  frame += "\ndata: ";
  frame += DumpJson(data);
  frame += "\n\n";
  return frame;
}

bool DetectionEventStream::Send(std::string_view event, Json fields) {
  fields["document_id"] = document_id_;
  fields["run_id"] = run_id_;
  // Pre-increment makes the first event 1; the count grows even when the write fails.
  fields["sequence"] = ++sequence_;
  return writer_.Send(event, fields);
}

}  // namespace devbackend
