// The application version that crash reports carry: set once at start-up.
#pragma once

#include <string>

namespace tavrin {

// Stores `version` unless a version was stored already. Thread-safe.
void set_app_version(std::string version);
// The stored version, or "unknown" while none is stored. Thread-safe.
std::string app_version();

}  // namespace tavrin
