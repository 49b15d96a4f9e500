/*
 * Reads the /proc/self/exe link to find the running executable, and takes that file's folder as
 * the resource directory.
 */
#include "base/resource_dir.h"

#include <system_error>

namespace tavrin {

webframe::ErrorOr<std::filesystem::path> current_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return webframe::Error("/proc/self/exe: " + error.message());
  return path;
}

std::optional<std::filesystem::path> host_resource_dir() {
  auto executable = current_executable();
  // A failed read and a path without a parent both give none.
  if (executable.is_error() || !executable.value().has_parent_path()) return std::nullopt;
  return executable.value().parent_path();
}

}  // namespace tavrin
