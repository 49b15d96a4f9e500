// Paths as the page sees them.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin {

// `path` as UTF-8 text; every part that is not valid UTF-8 becomes U+FFFD.
std::string lossy_path_text(const std::filesystem::path& path);

}  // namespace tavrin
