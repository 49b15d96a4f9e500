// Where the files packaged beside the executable live (the assistant
// extension bundle, the backend).
#pragma once

#include <filesystem>

#include "webframe/status.h"

namespace tavrin {

// The folder of the running executable. Fails with
// "the resource directory could not be resolved: {e}".
webframe::ErrorOr<std::filesystem::path> resource_dir();

}  // namespace tavrin
