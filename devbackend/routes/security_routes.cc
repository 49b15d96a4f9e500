#include <cstdio>

#include "app/crash_queue.h"
#include "app/key_change.h"
#include "routes/locked_data.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"

namespace devbackend {
namespace {

Json StatusOf(Services& s) {
  return s.db->With([&](Connection& c) { return SecurityStatusJson(c, s.keys->held_key_not_in_place()); });
}

}  // namespace

void RegisterSecurityRoutes(Router& r, Services& s) {
  r.Get("/api/security/status", [&s](const ApiRequest&) -> ErrorOr<Json> { return StatusOf(s); });

  // Only a key that opens the data is handed out: a backup of any other key
  // would restore nothing.
  r.Raw("GET", "/api/security/key", [&s](const ApiRequest&, httplib::Response& res) {
    auto text = s.db->With([&](Connection& c) -> ErrorOr<std::string> {
      TRY(RequireOpenData(c));
      return c.key()->Text();
    });
    if (!text.ok()) {
      WriteError(res, text.error());
      return;
    }
    res.set_header("Cache-Control", "no-store");
    WriteJson(res, 200, Json{{"key_base64", text.value()}});
  });

  // Restores a backed-up key (app/key_change.h).
  r.Post("/api/security/key", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const DataKey key =
        TRY(DataKey::FromText(TRY(StringMember(TRY(req.JsonObject()), "key_base64"))));
    TRY(RestoreKey(*s.keys, *s.db, key));
    return StatusOf(s);
  });

  // Removes all data and puts a new key in place (app/key_change.h).
  r.Post("/api/security/delete-all-data", [&s](const ApiRequest&) -> ErrorOr<Json> {
    TRY(DeleteAllDataAndRotateKey(*s.keys, *s.db));
    // What is left to clean up does not undo the deletion.
    if (auto removed = CrashQueue(s.config.data_dir).RemoveWaitingReports(); !removed.ok()) {
      std::fprintf(stderr, "ERROR: all data was deleted, but %s\n", removed.error().detail.c_str());
    }
    return Json{{"deleted", true}};
  });
}

}  // namespace devbackend
