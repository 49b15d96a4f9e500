#include "app/crash_queue.h"
#include "app/key_storage.h"
#include "routes/locked_data.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/all_data.h"
#include "storage/key_check.h"
#include "storage/processing_log.h"

namespace devbackend {

void RegisterSecurityRoutes(Router& r, Services& s) {
  r.Get("/api/security/status", [&s](const ApiRequest&) -> ErrorOr<Json> {
    return s.db->With([](Connection& c) { return SecurityStatusJson(c); });
  });

  // Only a key that opens the data is handed out: a backup of any other key
  // would restore nothing.
  r.Raw("GET", "/api/security/key", [&s](const ApiRequest&, httplib::Response& res) {
    auto text = s.db->With([](Connection& c) -> ErrorOr<std::string> {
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

  // Restores a backed-up key: it must open the data already stored (any key
  // fits a store without data). The key is stored before it is used, so a
  // failing store changes nothing.
  r.Post("/api/security/key", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const DataKey key =
        TRY(DataKey::FromText(TRY(StringMember(TRY(req.JsonObject()), "key_base64"))));
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      if (!KeyFitsData(c, key)) {
        return Conflict("KEY_MISMATCH", "This key does not open the data stored here.");
      }
      TRY(StoreDataKey(s, key));
      StoreKeyCheck(c, key);
      c.set_key(key);
      return SecurityStatusJson(c);
    });
  });

  // Removes all data and rotates the key. The new key is stored last, inside
  // the transaction: when storing it fails, nothing is deleted and the old
  // key stays.
  r.Post("/api/security/delete-all-data", [&s](const ApiRequest&) -> ErrorOr<Json> {
    const DataKey fresh = DataKey::Generate();
    auto result = s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      std::optional<DataKey> previous;
      if (c.key()) previous = *c.key();
      try {
        const DeletedData deleted = DeleteAllData(c);
        StoreKeyCheck(c, fresh);
        c.set_key(fresh);
        AppendLogEntry(c, "delete_all_data", {},
                       {{"documents", deleted.documents}, {"projects", deleted.projects}});
        if (auto stored = StoreDataKey(s, fresh); !stored.ok()) {
          c.set_key(previous);
          return stored.error();
        }
      } catch (...) {
        c.set_key(previous);
        throw;
      }
      return Json{{"deleted", true}};
    });
    if (result.ok()) TRY(CrashQueue(s.config.data_dir).RemoveWaitingReports());
    return result;
  });
}

}  // namespace devbackend
