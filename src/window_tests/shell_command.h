// Small shell helpers for the window tests.
#pragma once

#include <optional>
#include <string>

namespace tavrin::window_tests {

// Runs a shell command and answers its standard output (nothing when it
// could not run or failed).
std::optional<std::string> shell(const std::string& command);

// True when `program` is found on the PATH.
bool installed(const char* program);

}  // namespace tavrin::window_tests
