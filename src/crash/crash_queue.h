// The opt-in crash-report queue: `crash-reports/` in the data directory.
//
// The host only adds reports and prunes old ones; something else consumes
// them. Nothing is written unless the user opted in (the marker file
// `.enabled` exists), and TAVRIN_CRASH_REPORTING_SURFACE=0 switches writing
// off for a run. Callable from any thread, concurrently; never fails.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "webframe/json.h"

namespace tavrin {

inline constexpr std::string_view kCrashReportsFolder = "crash-reports";
inline constexpr std::string_view kCrashOptInMarker = ".enabled";
// Reports kept after a write, the new one included.
inline constexpr size_t kCrashReportsKept = 25;

// Writes `report` into the queue under the data directory, when reporting is
// on. Every failure only means that nothing is written.
void write_crash_report(const webframe::Json& report);

// The same for the queue folder `folder`, without the environment switch.
void write_crash_report_to(const std::filesystem::path& folder, const webframe::Json& report);

// The entries of `folder` whose extension is exactly "json", in the order the
// system lists them; unreadable entries are skipped.
std::vector<std::filesystem::path> list_crash_reports(const std::filesystem::path& folder);

}  // namespace tavrin
