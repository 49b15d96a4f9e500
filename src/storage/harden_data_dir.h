// Owner-only access rights for the data directory.
#pragma once

#include <filesystem>

#include "webframe/status.h"

namespace tavrin {

inline constexpr const char* kForeignOwner = "the data directory belongs to another user";
inline constexpr const char* kRightsNotApplied = "the owner-only access rights could not be applied";

// Creates `dir` with all missing parents, then restricts it to the current
// user: the directory itself (not a symbolic link to it) must belong to the
// current user; its mode becomes 0700 and extended or default ACL entries
// are removed. Fails with the system's error text, kForeignOwner or
// kRightsNotApplied.
webframe::Status prepare_data_dir(const std::filesystem::path& dir);

}  // namespace tavrin
