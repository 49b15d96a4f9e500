#include <cstdio>

#include "app/crash_queue.h"
#include "routes/locked_data.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/all_data.h"
#include "storage/key_check.h"
#include "storage/processing_log.h"

namespace devbackend {
namespace {

// After the deletion has committed: the new key takes the place of the old
// one in the credential store. Should the store fail now (it answered just
// before), the old key stays the data's key: the store is empty, which any
// key fits, and a key kept nowhere would lose whatever is stored next.
void KeepRotatedKey(Services& s, Connection& c, const DataKey& fresh, const std::optional<DataKey>& previous) {
  auto stored = s.keys->Store(fresh);
  if (stored.ok()) return;
  std::fprintf(stderr, "ERROR: all data was deleted, but the new key could not be stored (%s); %s\n",
               stored.error().detail.c_str(),
               previous ? "the previous key stays in use" : "the new key is held for this run only");
  if (!previous) return;
  StoreKeyCheck(c, *previous);
  c.set_key(previous);
}

}  // namespace

void RegisterSecurityRoutes(Router& r, Services& s) {
  r.Get("/api/security/status", [&s](const ApiRequest&) -> ErrorOr<Json> {
    RetryUnreachableKey(s);
    return s.db->With([&](Connection& c) { return SecurityStatusJson(s, c); });
  });

  // Only a key that opens the data is handed out: a backup of any other key
  // would restore nothing.
  r.Raw("GET", "/api/security/key", [&s](const ApiRequest&, httplib::Response& res) {
    RetryUnreachableKey(s);
    auto text = s.db->With([&](Connection& c) -> ErrorOr<std::string> {
      TRY(RequireOpenData(s, c));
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
      TRY(s.keys->Store(key));
      StoreKeyCheck(c, key);
      HoldKey(c, key);
      return SecurityStatusJson(s, c);
    });
  });

  // Removes all data and rotates the key. The deletion commits first and the
  // new key is stored after it: until then the old key stays in the
  // credential store, and an empty store fits it as well as any. A store
  // that does not answer now deletes nothing.
  r.Post("/api/security/delete-all-data", [&s](const ApiRequest&) -> ErrorOr<Json> {
    TRY(s.keys->Probe());
    const DataKey fresh = DataKey::Generate();
    TRY(s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      std::optional<DataKey> previous;
      if (c.key()) previous = *c.key();
      const DeletedData deleted = DeleteAllData(c);
      StoreKeyCheck(c, fresh);
      HoldKey(c, fresh);
      AppendLogEntry(c, "delete_all_data", {},
                     {{"documents", deleted.documents}, {"projects", deleted.projects}});
      c.AfterCommit([&s, &c, fresh, previous] { KeepRotatedKey(s, c, fresh, previous); });
      return Json{{"deleted", true}};
    }));
    // What is left to clean up does not undo the deletion.
    if (auto removed = CrashQueue(s.config.data_dir).RemoveWaitingReports(); !removed.ok()) {
      std::fprintf(stderr, "ERROR: all data was deleted, but %s\n", removed.error().detail.c_str());
    }
    return Json{{"deleted", true}};
  });
}

}  // namespace devbackend
