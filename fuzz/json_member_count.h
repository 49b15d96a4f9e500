// How often a JSON text names a member, counted while reading it, before a
// DOM parse keeps only the last of two equal keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace fuzzing {

// The number of times `key` is a member of the text's record: its top-level
// object, or the object that is the only element of a top-level array. None
// when the text is not valid JSON.
std::optional<size_t> count_record_member(std::string_view json, std::string_view key);

}  // namespace fuzzing
