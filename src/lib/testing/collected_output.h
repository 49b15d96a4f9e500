// Test helpers for the output of a host started as a child process: a pipe
// drained into text on a thread of its own, so the child never blocks on a
// full pipe, and (from text_and_waits.h) a whole file read as text.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "child_process.h"
#include "text_and_waits.h"

namespace tavrin::testing {

class CollectedOutput {
 public:
  explicit CollectedOutput(std::unique_ptr<InputPipe> pipe)
      : thread_([this, pipe = std::shared_ptr<InputPipe>(std::move(pipe))] {
          char buffer[4096];
          for (;;) {
            auto n = pipe->read(buffer, sizeof buffer);
            if (n.is_error() || n.value() == 0) return;
            std::lock_guard lock(mutex_);
            text_.append(buffer, n.value());
          }
        }) {}
  ~CollectedOutput() { thread_.join(); }

  // Everything read so far.
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

}  // namespace tavrin::testing
