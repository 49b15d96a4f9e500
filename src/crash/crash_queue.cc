#include "crash/crash_queue.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "base/environment.h"
#include "base/owner_only_file.h"
#include "base/unix_time.h"
#include "base/uuid.h"
#include "storage/data_dir.h"

namespace tavrin {
namespace {

constexpr const char* kSwitchVariable = "TAVRIN_CRASH_REPORTING_SURFACE";

bool reporting_switched_off() { return process_env(kSwitchVariable) == "0"; }

// "<seconds, at least 10 digits>-host-<8 hex digits>.json"
std::string report_file_name() {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%010llu", static_cast<unsigned long long>(unix_now_secs()));
  // The first 8 hex digits of the UUID text are its first four bytes.
  return std::string(seconds) + "-host-" + new_uuid_v4().substr(0, 8) + ".json";
}

// The reports in `folder`; none when the folder cannot be listed.
std::optional<std::vector<std::filesystem::path>> try_list_reports(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return std::nullopt;
  std::vector<std::filesystem::path> reports;
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const auto& path = it->path();
    // A dot file has no extension: ".json" alone is not a report.
    if (path.extension() == ".json") reports.push_back(path);
  }
  return reports;
}

}  // namespace

std::vector<std::filesystem::path> list_crash_reports(const std::filesystem::path& folder) {
  return try_list_reports(folder).value_or(std::vector<std::filesystem::path>());
}

void write_crash_report(const webframe::Json& report) {
  if (reporting_switched_off()) return;
  write_crash_report_to(data_dir() / kCrashReportsFolder, report);
}

void write_crash_report_to(const std::filesystem::path& folder, const webframe::Json& report) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(folder / kCrashOptInMarker, error)) return;
  auto listed = try_list_reports(folder);
  if (!listed) return;
  auto& reports = *listed;
  std::sort(reports.begin(), reports.end());
  // Oldest first: names start with their time stamp.
  size_t excess = reports.size() >= kCrashReportsKept ? reports.size() - kCrashReportsKept + 1 : 0;
  for (size_t i = 0; i < excess; ++i) std::filesystem::remove(reports[i], error);

  std::string bytes;
  try {
    webframe::Json envelope = {{"attempts", 0}, {"report", report}};
    bytes = envelope.dump();
  } catch (const webframe::Json::exception&) {
    return;  // text that is not UTF-8
  }

  // On disk before it gets its name: readers only ever see complete reports
  // under a ".json" name, also after a crash of the machine.
  (void)write_owner_only_file(folder / report_file_name(), bytes, {.mode = FileWrite::Mode::Swap, .durable = true});
}

}  // namespace tavrin
