// An opener double that records what it was asked to open and can fail.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "webframe/opener.h"

namespace webframe::testing {

class FakeOpener : public OpenerBackend {
 public:
  // Makes every opening fail with `error` (none: succeed again).
  void fail(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
  }
  std::vector<std::string> opened_urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
  }
  std::vector<std::filesystem::path> opened_paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }

  Status open_url(std::string_view url) override {
    std::lock_guard lock(mutex_);
    if (error_) return Error(*error_);
    urls_.emplace_back(url);
    return {};
  }
  Status open_path(const std::filesystem::path& path) override {
    std::lock_guard lock(mutex_);
    if (error_) return Error(*error_);
    paths_.push_back(path);
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> error_;
  std::vector<std::string> urls_;
  std::vector<std::filesystem::path> paths_;
};

}  // namespace webframe::testing
