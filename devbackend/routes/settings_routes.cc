#include "app/crash_queue.h"
#include "routes/routes.h"
#include "storage/processing_log.h"
#include "storage/settings.h"

namespace devbackend {
namespace {

// The stored record with what only this process knows.
Json SettingsRecord(Services& s, Connection& c) {
  Json record = LoadSettings(c);
  record["crash_reporting_available"] = s.switches.crash_reporting_available();
  return record;
}

// Crash reporting follows its setting on disk, as the settings texts promise:
// on creates the queue's opt-in marker, off removes the marker and every
// report still waiting. A change is recorded in the processing log.
Status ApplyCrashReporting(Services& s, Connection& c, bool was_on, const Json& value) {
  const bool on = value == "true";
  // Recorded first: a change the log refuses touches no file.
  if (on != was_on) {
    TRY(AppendLogEntry(c, on ? "crash_reporting_enabled" : "crash_reporting_disabled", {}));
  }
  const CrashQueue queue(s.config.data_dir);
  return on ? queue.Enable() : queue.Disable();
}

}  // namespace

void RegisterSettingsRoutes(Router& r, Services& s) {
  r.Get("/api/settings", [&s](const ApiRequest&) -> ErrorOr<Json> {
    return s.db->With([&](Connection& c) { return SettingsRecord(s, c); });
  });

  r.Put("/api/settings", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json changes = TRY(req.JsonObject());
    return LoggedTransaction(*s.db, [&](Connection& c) -> ErrorOr<Json> {
      const bool crash_reporting_was_on = LoadSettings(c).at("crash_reporting_enabled") == "true";
      TRY(ChangeSettings(c, changes));
      if (changes.contains("crash_reporting_enabled")) {
        TRY(ApplyCrashReporting(s, c, crash_reporting_was_on, changes["crash_reporting_enabled"]));
      }
      return SettingsRecord(s, c);
    });
  });
}

}  // namespace devbackend
