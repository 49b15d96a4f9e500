// The crash-report queue in the data directory: the folder "crash-reports"
// with the opt-in marker ".enabled" and one file per waiting report, named
// "<unix seconds, 10 digits>-<source>-<8 hex digits>.json" and holding
// {"attempts": 0, "report": …}. The host writes its own reports there while
// the marker exists; the backend adds the frontend's, counts what waits and
// removes it when reporting is switched off or all data is deleted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error_or.h"
#include "core/json.h"

namespace devbackend {

class CrashQueue {
 public:
  explicit CrashQueue(const std::filesystem::path& data_dir)
      : folder_(data_dir / "crash-reports") {}

  // Whether the marker exists.
  bool enabled() const;
  // Narrows the folder to its user (0700) and every file in it (0600), as
  // earlier versions, which wrote them under the process's umask, did not.
  // Nothing when there is no folder. A link in place of the folder or a file
  // is never followed: it is left as it is, and named in the error. Such a
  // folder is no queue: nothing is written, counted or removed through it.
  Status KeepToOwner() const;
  // Creates the folder and the marker; 500 CRASH_QUEUE_UNAVAILABLE when it
  // cannot.
  Status Enable() const;
  // Removes the marker and every waiting report.
  Status Disable() const;
  // Removes the waiting reports (and half-written ones); keeps the marker.
  Status RemoveWaitingReports() const;
  int64_t WaitingCount() const;
  // Queues `report` from `source` while the marker exists, keeping at most
  // 24 older reports as the host does; false (nothing written) when
  // reporting is off.
  ErrorOr<bool> Enqueue(std::string_view source, const Json& report) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace devbackend
