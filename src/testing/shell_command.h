// Small shell helpers for the tests that start whole hosts.
#pragma once

#include <optional>
#include <string>

namespace tavrin::testing {

// Runs a shell command and answers its standard output (nothing when it
// could not run or failed).
std::optional<std::string> shell(const std::string& command);

// True when `program` is found on the PATH.
bool installed(const char* program);

}  // namespace tavrin::testing
