// Environment variables read as text.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

// The value of the environment variable `name` as it stands (not trimmed);
// nothing when it is unset or not valid UTF-8, which counts as unset.
std::optional<std::string> unicode_env(const char* name);

}  // namespace tavrin
