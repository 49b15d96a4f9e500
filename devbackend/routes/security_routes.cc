#include <cstdio>

#include "app/crash_queue.h"
#include "app/key_change.h"
#include "app/key_choice.h"
#include "routes/locked_data.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/all_data.h"
#include "storage/key_check.h"
#include "storage/log_key_change.h"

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

  // Restores a backed-up key, where app/key_choice.h's rule lets it: it
  // opens the data already stored (any key fits a store without data),
  // whatever check value the file records, and drops no key that opens a
  // stored value. The processing log comes along where it may
  // (storage/log_key_change.h).
  r.Post("/api/security/key", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const DataKey key =
        TRY(DataKey::FromText(TRY(StringMember(TRY(req.JsonObject()), "key_base64"))));
    // What the data alone tells is asked first, also of a store that does
    // not answer.
    TRY(s.db->With([&](Connection& c) { return JudgeRestore(c, std::nullopt, key); }));
    const auto allowed = [&](Connection& c, const StoredKeys& stored) { return JudgeRestore(c, stored, key); };
    TRY(ChangeKey(*s.keys, *s.db, key, allowed, [&](Connection& c) -> Status {
      TRY(CarryLogOver(c, key));
      StoreKeyCheck(c, key);
      HoldKey(c, key);
      return Ok();
    }));
    return StatusOf(s);
  });

  // Removes all data and puts a new key in place; the processing log starts
  // afresh under it with the deletion as its first entry. A credential store
  // that does not answer now deletes nothing.
  r.Post("/api/security/delete-all-data", [&s](const ApiRequest&) -> ErrorOr<Json> {
    const DataKey fresh = DataKey::Generate();
    TRY(ChangeKey(*s.keys, *s.db, fresh, {}, [&](Connection& c) -> Status {
      std::optional<DataKey> previous;
      if (c.key()) previous = *c.key();
      const DeletedData deleted = DeleteAllData(c);
      StoreKeyCheck(c, fresh);
      HoldKey(c, fresh);
      TRY(StartLogUnderNewKey(c, previous, "delete_all_data",
                              {{"documents", deleted.documents}, {"projects", deleted.projects}}));
      return Ok();
    }));
    // What is left to clean up does not undo the deletion.
    if (auto removed = CrashQueue(s.config.data_dir).RemoveWaitingReports(); !removed.ok()) {
      std::fprintf(stderr, "ERROR: all data was deleted, but %s\n", removed.error().detail.c_str());
    }
    return Json{{"deleted", true}};
  });
}

}  // namespace devbackend
