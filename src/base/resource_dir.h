// Where the running host's executable and its resources are: the backend in
// `backend/` and the assistant extension in `mcpb/` lie beside it.
#pragma once

#include <filesystem>
#include <optional>

#include "webframe/status.h"

namespace tavrin {

// The path of the running host's executable.
webframe::ErrorOr<std::filesystem::path> current_executable();

// The running host's resource directory: the folder of its executable; none
// when the executable's path cannot be read.
std::optional<std::filesystem::path> host_resource_dir();

}  // namespace tavrin
