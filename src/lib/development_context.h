// The application context over the built frontend folder on disk, used until
// the embedded asset table is linked in: the configuration, the package
// information and the access grant that the boot page needs.
#pragma once

#include <filesystem>

#include "webframe/context.h"

namespace tavrin {

// Panics when a compiled-in text does not parse.
webframe::AppContext build_development_context(const std::filesystem::path& frontend_dist);

}  // namespace tavrin
