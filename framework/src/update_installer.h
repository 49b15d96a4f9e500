// The platform side of installing an update: where the installer is written,
// how it is started and how the process ends.
#pragma once

#include <filesystem>

#include "webframe/status.h"

namespace webframe::detail {

// A new directory in the temporary folder that only this user may enter
// (mode 0700), removed with its contents when destroyed unless kept.
class PrivateDirectory {
 public:
  static ErrorOr<PrivateDirectory> create();
  PrivateDirectory(PrivateDirectory&& other) noexcept;
  PrivateDirectory& operator=(PrivateDirectory&&) = delete;
  ~PrivateDirectory();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;  // empty once moved from
};

// Starts `program` without arguments in a session of its own, with standard
// input and output on /dev/null, default signal handling and no descriptor
// of this process besides those, so it outlives this process. Whether the
// start succeeded is not reported: this process ends right after.
void start_detached(const std::filesystem::path& program);

// Ends the process with status 0 at once: standard streams are flushed, but
// neither exit handlers nor static destructors run (other threads may still
// use what they would destroy).
[[noreturn]] void end_process_for_installer();

}  // namespace webframe::detail
