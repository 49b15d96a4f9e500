#include <cstdio>

#include "app/crash_queue.h"
#include "routes/locked_data.h"
#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "storage/all_data.h"
#include "storage/key_check.h"
#include "storage/log_key_change.h"

namespace devbackend {
namespace {

// Puts `key` in place of the data's key, with the database change that
// `change` makes for it in one transaction. The key is staged in the
// credential store before the commit and put in place after it (so is the
// processing log's proof, by `change`): a crash or a failed commit at any
// point leaves the old key and log or the new ones, never a mix. A store
// that does not take the staged key changes nothing.
template <typename Change>
ErrorOr<Json> ChangeKey(Services& s, const DataKey& key, Change change) {
  try {
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      Json answer = TRY(change(c));
      TRY(s.keys->Stage(key));
      c.AfterCommit([keys = s.keys, key] { keys->Settle(key); });
      return answer;
    });
  } catch (const DatabaseError&) {
    s.keys->Unstage();
    throw;
  }
}

}  // namespace

void RegisterSecurityRoutes(Router& r, Services& s) {
  r.Get("/api/security/status", [&s](const ApiRequest&) -> ErrorOr<Json> {
    return s.db->With([&](Connection& c) { return SecurityStatusJson(c); });
  });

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

  // Restores a backed-up key: it must open the data already stored (any key
  // fits a store without data), whatever check value the file records. The
  // processing log comes along where it may (storage/log_key_change.h).
  r.Post("/api/security/key", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const DataKey key =
        TRY(DataKey::FromText(TRY(StringMember(TRY(req.JsonObject()), "key_base64"))));
    return ChangeKey(s, key, [&](Connection& c) -> ErrorOr<Json> {
      if (!KeyOpensData(c, key)) {
        return Conflict("KEY_MISMATCH", "This key does not open the data stored here.");
      }
      TRY(CarryLogOver(c, key));
      StoreKeyCheck(c, key);
      HoldKey(c, key);
      return SecurityStatusJson(c);
    });
  });

  // Removes all data and puts a new key in place; the processing log starts
  // afresh under it with the deletion as its first entry. A credential store
  // that does not answer now deletes nothing.
  r.Post("/api/security/delete-all-data", [&s](const ApiRequest&) -> ErrorOr<Json> {
    const DataKey fresh = DataKey::Generate();
    TRY(ChangeKey(s, fresh, [&](Connection& c) -> ErrorOr<Json> {
      std::optional<DataKey> previous;
      if (c.key()) previous = *c.key();
      const DeletedData deleted = DeleteAllData(c);
      StoreKeyCheck(c, fresh);
      HoldKey(c, fresh);
      TRY(StartLogUnderNewKey(c, previous, "delete_all_data",
                              {{"documents", deleted.documents}, {"projects", deleted.projects}}));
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
