// Opening files with the applications the desktop registers for them.
#pragma once

#include <filesystem>

#include "webframe/status.h"

namespace tavrin {

// Starts the default application for `path`'s type with the file and returns
// without waiting for it. Fails with the desktop's description (no
// application registered for the type, the application failed to start).
webframe::Status open_with_default_application(const std::filesystem::path& path);

}  // namespace tavrin
