// Fault and timing switches for tests of the frontend and the host.
//
// All are off unless the process was started with --test-switches JSON or a
// test changes them through the test-only route (which exists only with
// --test-routes). The JSON members:
//   event_delay_ms         pause before every detection and model-download event
//   hold_after_events      detection and model-download streams send this many
//                          more events, then each holds its next one until the
//                          switch is off (the snapshot's events_held counts
//                          the streams held)
//   file_delay_ms          pause before answering a request for a file of the
//                          frontend (any path outside /api and /__test)
//   conflict_once          the next detect request without force=true gets 409
//   drop_before_complete   detection streams end without their terminal event
//   models_missing         the models read as not downloaded until a download
//   force_error            {method, path, status, error_code, detail, times}:
//                          the next `times` (default 1) requests whose method
//                          and path match (path: an RE2 pattern matched whole)
//                          get that error
//   refuse_upload          {filename, error_code, status, detail}: uploads of
//                          that file name are refused (default
//                          PASSWORD_PROTECTED, 422)
//   unverified_surfaces    list of texts: exports of anonymized documents read
//                          as unverified, naming these surfaces
//   restore_warnings       list of warnings added to file restores, each a code
//                          or {code, message, params}; the message defaults to
//                          the code, params to {}
//   credential_store_unavailable
//                          the system credential store does not answer:
//                          every read, write and removal of an entry fails
//                          (at start: no key is held; later: key restore and
//                          deletion of all data fail, changing nothing)
//   crash_reporting_available
//                          crash reporting is offered (the settings record's
//                          crash_reporting_available)
// A member set to null switches its switch off again.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/error_or.h"
#include "core/json.h"

namespace devbackend {

class TestSwitches {
 public:
  // Applies the members of `patch` (validated as a whole first).
  Status Apply(const Json& patch);
  Json Snapshot() const;

  int event_delay_ms() const;
  // Waits before a stream's next event as event_delay_ms and
  // hold_after_events ask.
  void PauseBeforeEvent();
  int file_delay_ms() const;
  // True once after conflict_once was set.
  bool TakeConflictOnce();
  bool drop_before_complete() const;
  bool models_missing() const;
  // The error a matching forced-error switch prescribes, counting it down.
  std::optional<ApiError> TakeForcedError(const std::string& method, const std::string& path);
  std::optional<ApiError> UploadRefusal(const std::string& filename) const;
  std::optional<std::vector<std::string>> unverified_surfaces() const;
  // The warnings for file restores as sent: {code, message, params} each.
  std::vector<Json> restore_warnings() const;
  bool credential_store_unavailable() const;
  bool crash_reporting_available() const;

 private:
  struct ForcedError {
    std::string method;
    std::string path;
    ApiError error;
    int remaining = 1;
  };
  struct Refusal {
    std::string filename;
    ApiError error;
  };

  mutable std::mutex mu_;
  // Wakes held events when the switches change.
  std::condition_variable changed_;
  int event_delay_ms_ = 0;
  std::optional<int> hold_after_events_;
  int events_held_ = 0;
  int file_delay_ms_ = 0;
  bool conflict_once_ = false;
  bool drop_before_complete_ = false;
  bool models_missing_ = false;
  bool credential_store_unavailable_ = false;
  bool crash_reporting_available_ = false;
  std::optional<ForcedError> forced_error_;
  std::optional<Refusal> refuse_upload_;
  std::optional<std::vector<std::string>> unverified_surfaces_;
  std::vector<Json> restore_warnings_;
};

}  // namespace devbackend
