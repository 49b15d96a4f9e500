/*
 * Exposes three crash-report routes. The first returns the number of reports waiting in the queue
 * kept under the data directory. The second returns sample reports stamped with the current time.
 * The third takes in frontend error reports, and it parses the frames before checking the switch,
 * so a malformed body fails even when reporting is off.
 */
#include <chrono>

#include "app/crash_queue.h"
#include "app/crash_reports.h"
#include "routes/routes.h"

namespace devbackend {
namespace {

// Wall-clock seconds since the Unix epoch, used as the report timestamp.
int64_t NowSecs() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void RegisterCrashReportRoutes(Router& r, Services& s) {
  r.Get("/api/crash-reports/status", [&s](const ApiRequest&) -> ErrorOr<Json> {
    return Json{{"queued_count", CrashQueue(s.config.data_dir).WaitingCount()}};
  });

  r.Get("/api/crash-reports/sample", [](const ApiRequest&) -> ErrorOr<Json> {
    return Json{{"samples", SampleCrashReports(NowSecs())}};
  });

  // A frontend error report; kept only while reporting is offered and on.
  r.Post("/api/crash-reports", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json frames = TRY(FrontendCrashFrames(TRY(req.JsonObject())));
    // Stays false when reporting is unavailable, so the client learns that the report was not
    // kept.
    bool queued = false;
    if (s.switches.crash_reporting_available()) {
      queued = TRY(CrashQueue(s.config.data_dir)
                       .Enqueue("frontend", FrontendCrashReport(frames, NowSecs())));
    }
    return Json{{"queued", queued}};
  });
}

}  // namespace devbackend
