// Crash records: what the host writes about its own panics and about a
// backend that ended without being asked to. A record carries no message text
// and no full path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webframe/json.h"

namespace tavrin {

inline constexpr std::string_view kCrashReportSchema = "tavrin-crash-report/2";
inline constexpr std::string_view kCrashOs = "linux";
#if defined(__x86_64__)
inline constexpr std::string_view kCrashArch = "x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kCrashArch = "aarch64";
#else
#error "unknown architecture: name it for crash reports"
#endif

// The first `n` characters (Unicode scalar values) of UTF-8 `text`, never
// cutting one apart.
std::string truncate_chars(std::string_view text, size_t n);

// A panic location's file reduced to a path inside the source tree: the part
// from the last "src" (or "framework") folder on, else the last two parts;
// "<unknown>" when nothing is left; at most 256 characters. Backslashes and a
// drive letter are understood, so locations from any build machine reduce
// the same way.
std::string normalize_panic_file(std::string_view file);

// The record of a host panic at `file`:`line` on the thread named `thread`.
// `now_secs` is rounded down to the minute.
webframe::Json host_panic_report(std::string_view app_version, std::string_view file, uint32_t line,
                                 std::string_view thread, uint64_t now_secs);

// The record of a backend that ended with `exit_code` (killed by `signal`,
// when one did) `uptime_secs` after it started.
webframe::Json backend_exit_report(std::string_view app_version, int32_t exit_code, std::optional<int> signal,
                                   uint64_t uptime_secs, uint64_t now_secs);

}  // namespace tavrin
