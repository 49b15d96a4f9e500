/*
 * Manages the crash-report folder: a marker file switches queuing on, reports are written as
 * temporary files and renamed into place, and old ones are trimmed, counted and removed. Every
 * read or removal first asks IsOwnFolder, so a folder that fails that check is treated as empty
 * and left alone. NarrowFolder runs before each write to keep the folder's owner-only mode.
 */
#include "app/crash_queue.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "core/owner_only.h"

namespace devbackend {
namespace {

// Enqueue trims to this many before adding one, so at most 25 reports wait afterwards.
constexpr size_t kKeptReports = 24;

ApiError QueueUnavailable(const std::string& what) {
  return {500, "CRASH_QUEUE_UNAVAILABLE", "The crash-report queue could not be changed: " + what};
}

bool IsReport(const std::filesystem::path& p) { return p.extension() == ".json"; }
bool IsHalfWritten(const std::filesystem::path& p) { return p.extension() == ".tmp"; }

// Names start with zero-padded seconds, so sorting the paths puts the oldest first; an iteration
// error just ends the listing early.
std::vector<std::filesystem::path> Entries(const std::filesystem::path& folder,
                                           bool (*wanted)(const std::filesystem::path&)) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file(ec) && wanted(it->path())) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The folder holds reports of the user's documents' handling: the user's
// alone, also where an earlier version or the directory's mode made it
// readable for others. A link in its place is never followed: what would be
// narrowed, written or removed through it is the user's own elsewhere.
Status NarrowFolder(const std::filesystem::path& folder) {
  auto narrowed = KeepFolderToOwner(folder);
  if (!narrowed.ok()) return QueueUnavailable(narrowed.error().detail);
  return Ok();
}

}  // namespace

Status CrashQueue::KeepToOwner() const {
  auto narrowed = KeepFolderAndFilesToOwner(folder_);
  if (!narrowed.ok()) return QueueUnavailable(narrowed.error().detail);
  return Ok();
}

bool CrashQueue::enabled() const {
  std::error_code ec;
  // Both must hold: a marker inside a folder that fails IsOwnFolder does not switch reporting on.
  return IsOwnFolder(folder_) && std::filesystem::is_regular_file(folder_ / ".enabled", ec);
}

Status CrashQueue::Enable() const {
  std::error_code ec;
  // Succeeds without change when the folder already exists.
  std::filesystem::create_directories(folder_, ec);
  if (ec) return QueueUnavailable(folder_.string() + ": " + ec.message());
  TRY(NarrowFolder(folder_));
  // Append mode creates the marker if missing and leaves an existing one unchanged.
  std::ofstream marker(folder_ / ".enabled", std::ios::app);
  if (!marker) return QueueUnavailable((folder_ / ".enabled").string());
  return Ok();
}

Status CrashQueue::Disable() const {
  // A folder that fails IsOwnFolder is left untouched, and the call still reports success.
  if (!IsOwnFolder(folder_)) return Ok();
  std::error_code ec;
  std::filesystem::remove(folder_ / ".enabled", ec);
  if (ec) return QueueUnavailable((folder_ / ".enabled").string() + ": " + ec.message());
  return RemoveWaitingReports();
}

Status CrashQueue::RemoveWaitingReports() const {
  if (!IsOwnFolder(folder_)) return Ok();
  // Finished reports go first, then leftover ".tmp" files; the first failure stops the loop and is
  // returned.
  for (auto wanted : {IsReport, IsHalfWritten}) {
    for (const auto& path : Entries(folder_, wanted)) {
      std::error_code ec;
      std::filesystem::remove(path, ec);
      if (ec) return QueueUnavailable(path.string() + ": " + ec.message());
    }
  }
  return Ok();
}

int64_t CrashQueue::WaitingCount() const {
  if (!IsOwnFolder(folder_)) return 0;
  return static_cast<int64_t>(Entries(folder_, IsReport).size());
}

ErrorOr<bool> CrashQueue::Enqueue(std::string_view source, const Json& report) const {
  if (!enabled()) return false;
  TRY(NarrowFolder(folder_));
  auto waiting = Entries(folder_, IsReport);
  // Example: 30 waiting reports make i run 0 to 5, removing the 6 oldest and leaving 24; failed
  // removals are ignored.
  for (size_t i = 0; i + kKeptReports < waiting.size(); ++i) {
    std::error_code ec;
    std::filesystem::remove(waiting[i], ec);
  }
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
  char name[64];
  // Seconds padded to 10 digits keep names sorting by time; the random 8-hex-digit suffix
  // separates reports from the same second and source.
  std::snprintf(name, sizeof name, "%010lld-%.*s-%08x.json", static_cast<long long>(secs),
                static_cast<int>(source.size()), source.data(), randombytes_random());
  const std::filesystem::path final_path = folder_ / name;
  // A ".json.tmp" name is not a report to IsReport, so a half-written file is never counted; the
  // rename makes it appear whole.
  const std::filesystem::path temporary = final_path.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << DumpJson(Json{{"attempts", 0}, {"report", report}});
    if (!out.flush()) return QueueUnavailable(temporary.string());
  }
  std::error_code ec;
  std::filesystem::rename(temporary, final_path, ec);
  if (ec) return QueueUnavailable(final_path.string() + ": " + ec.message());
  return true;
}

}  // namespace devbackend
