// The file name an export is saved under, made safe from the name the page
// proposes, and the name the save dialog presets in a folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "webframe/status.h"

namespace tavrin {

// A safe file name from `proposed`: its last part after "/" or "\", trimmed
// of white space and leading dots, of 1 to 200 bytes and not of blanks and
// dots only (else "the artifact name is not usable"), with control characters
// and " * : < > ? | replaced by "_".
webframe::ErrorOr<std::string> safe_export_name(std::string_view proposed);

// The name to preset in `folder`: `safe_name` when no file of that name
// exists there, else the first free "stem (n).ext" for n = 1 to 9999, else
// `safe_name` again.
std::string preset_export_name(const std::filesystem::path& folder, const std::string& safe_name);

}  // namespace tavrin
