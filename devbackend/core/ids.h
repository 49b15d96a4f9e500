// Identifiers and timestamps of the stand-in backend's records.
#pragma once

#include <string>

namespace devbackend {

// A random UUID of version 4, 36 characters of lower-case hexadecimal in the
// 8-4-4-4-12 form, from the operating system's random source.
std::string NewUuid();

// The current time as ISO 8601 text in UTC with milliseconds,
// e.g. "2024-05-01T12:00:00.123Z".
std::string NowIso();

}  // namespace devbackend
