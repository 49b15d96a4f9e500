// Comparison of secrets and of values that vouch for something (MACs, check
// values, tokens) without an early exit, so the time a comparison takes
// tells nothing about where a guess differs. Only the lengths are compared
// openly; they are no secret.
#pragma once

#include <string_view>

namespace devbackend {

bool SameBytes(std::string_view a, std::string_view b);

}  // namespace devbackend
