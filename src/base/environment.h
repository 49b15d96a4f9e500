// The process environment, read in one place: as bytes, or as text.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tavrin {

// Reads one environment variable: its bytes, or nothing when it is unset.
// Code that resolves something from the environment takes one, so that tests
// can hand it an environment of their own.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment as an EnvLookup.
std::optional<std::string> process_env(const char* name);

// The value of `name` as text, as it stands (not trimmed); nothing when it is
// unset or not valid UTF-8, which counts as unset.
std::optional<std::string> unicode_env(const char* name, const EnvLookup& env = process_env);

}  // namespace tavrin
