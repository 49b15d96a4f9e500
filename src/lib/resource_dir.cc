#include "resource_dir.h"

namespace tavrin {

// On Linux, /proc/self/exe links to the running executable, so /opt/tavrin/tavrin yields
// /opt/tavrin.
webframe::ErrorOr<std::filesystem::path> resource_dir() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return webframe::Error("the resource directory could not be resolved: " + error.message());
  return executable.parent_path();
}

}  // namespace tavrin
