// How often a JSON text names a member, counted while reading it, before a
// DOM parse keeps only the last of two equal keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace fuzzing {

// The number of times `key` names a member of the text's top-level object.
// None when the text is not valid JSON.
std::optional<size_t> count_top_level_member(std::string_view json, std::string_view key);

}  // namespace fuzzing
