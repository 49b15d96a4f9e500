// UTF-8 checks for bytes that come from outside: process output, files,
// file names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin {

// Whether `bytes` are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF). NUL bytes are valid.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD: each maximal
// prefix of a valid sequence becomes one replacement character, as the
// Unicode standard recommends.
std::string utf8_lossy(std::string_view bytes);

// A path as text (for logs and for the page), parts that are not UTF-8
// replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tavrin
