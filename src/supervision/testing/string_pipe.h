// An InputPipe over fixed chunks of bytes, for readers of process output:
// each read returns at most the rest of one chunk, so tests choose where
// reads split lines.
#pragma once

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "supervision/child_process.h"

namespace tavrin::testing {

class StringPipe final : public InputPipe {
 public:
  explicit StringPipe(std::deque<std::string> chunks) : chunks_(std::move(chunks)) {}

  webframe::ErrorOr<size_t> read(char* buffer, size_t size) override {
    while (!chunks_.empty() && chunks_.front().empty()) chunks_.pop_front();
    if (chunks_.empty()) return size_t{0};
    std::string& chunk = chunks_.front();
    size_t n = std::min(size, chunk.size());
    std::memcpy(buffer, chunk.data(), n);
    chunk.erase(0, n);
    return n;
  }
  bool wait_readable(int) override { return true; }
  // Every byte is buffered from the start, so the stream ends where it would.
  void end_after_buffered() override {}

 private:
  std::deque<std::string> chunks_;
};

}  // namespace tavrin::testing
