// A clipboard double that keeps what was written and can fail.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webframe/clipboard.h"

namespace webframe::testing {

class FakeClipboard : public ClipboardBackend {
 public:
  // Makes the connection at start-up fail (set before the application is built).
  void make_unreachable() { unreachable_ = true; }
  // Makes writes fail with `error` (none: succeed again).
  void fail_writes(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    write_error_ = std::move(error);
  }
  std::vector<std::string> written() const {
    std::lock_guard lock(mutex_);
    return written_;
  }

  Status connect() override {
    if (unreachable_) return Error("no clipboard");
    return {};
  }
  Status write_text(std::string_view text) override {
    std::lock_guard lock(mutex_);
    if (write_error_) return Error(*write_error_);
    written_.emplace_back(text);
    return {};
  }

 private:
  mutable std::mutex mutex_;
  bool unreachable_ = false;
  std::optional<std::string> write_error_;
  std::vector<std::string> written_;
};

}  // namespace webframe::testing
