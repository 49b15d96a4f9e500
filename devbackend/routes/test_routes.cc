#include <algorithm>

#include "routes/route_helpers.h"
#include "routes/routes.h"
#include "routes/locked_data.h"
#include "storage/processing_log.h"

namespace devbackend {

// Outside /api on purpose: no frontend code path can reach these, and they
// exist only when the process was started with --test-routes.
void RegisterTestRoutes(Router& r, Services& s) {
  if (!s.config.test_routes) return;

  r.Get("/__test/switches",
        [&s](const ApiRequest&) -> ErrorOr<Json> { return s.switches.Snapshot(); });

  r.Post("/__test/switches", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json patch = TRY(req.JsonObject());
    TRY(s.switches.Apply(patch));
    if (patch.contains("models_missing")) s.models.SetAllMissing(s.switches.models_missing());
    return s.switches.Snapshot();
  });

  r.Get("/__test/state", [&s](const ApiRequest&) -> ErrorOr<Json> {
    return Json{{"integration_token_present", s.integration.present()},
                {"integration_token_sha256", OrNull(s.integration.Fingerprint())}};
  });

  // Replaces the database key out of band, as a replaced or lost credential
  // store entry would, without touching the data: {"key_base64": text} puts
  // that key in place, {"key_base64": null} takes the key away (the entry
  // removed), {} puts a new random key in place. Answers the security status
  // and the text of the key now held (null for none).
  r.Post("/__test/key", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    std::optional<DataKey> key;
    if (!body.contains("key_base64")) {
      key = DataKey::Generate();
    } else if (!body["key_base64"].is_null()) {
      key = TRY(DataKey::FromText(TRY(StringMember(body, "key_base64"))));
    }
    {
      const auto turn = s.keys->TakeTurn();
      if (!turn.owns_lock()) return CredentialStoreUnavailable("it is still busy with an earlier call");
      TRY(s.keys->TEST_Replace(key));
    }
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      c.set_key(std::move(key));
      c.set_key_unreachable(false);
      Json status = SecurityStatusJson(c, s.keys->held_key_not_in_place());
      status["key_base64"] = c.key() ? Json(c.key()->Text()) : Json(nullptr);
      return status;
    });
  });

  // The credential store stops answering right after the next commit, as a
  // keyring locked at that moment would: the test switch
  // credential_store_unavailable is set before anything that follows the
  // commit runs.
  r.Post("/__test/credential-store-off-after-next-commit", [&s](const ApiRequest&) -> ErrorOr<Json> {
    s.db->TEST_AfterNextCommit(
        [&s] { static_cast<void>(s.switches.Apply(Json{{"credential_store_unavailable", true}})); });
    return Json{{"armed", true}};
  });

  // The credential store stops answering right after the next write of the
  // database key's entry that it takes (or of the staging entry the body
  // names as {"entry": name}), as a keyring locked the moment the key
  // landed: the write stands, and what follows it fails.
  r.Post("/__test/credential-store-off-after-next-key-write", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    std::string entry(kDataKeyEntry);
    if (!req.http.body.empty()) {
      entry = TRY(StringMember(TRY(req.JsonObject()), "entry"));
      if (std::find(kStagingEntries.begin(), kStagingEntries.end(), entry) == kStagingEntries.end()) {
        return ApiError{422, "VALIDATION_ERROR", "entry names no staging entry of the database key"};
      }
    }
    s.secrets->TEST_OffAfterNextWriteOf(entry);
    return Json{{"armed", true}};
  });

  // The next commit fails and its transaction is rolled back, as a full
  // disk or an I/O error at the commit would do it.
  r.Post("/__test/fail-next-commit", [&s](const ApiRequest&) -> ErrorOr<Json> {
    s.db->TEST_FailNextCommit();
    return Json{{"armed", true}};
  });

  // The process is killed right after the next commit, before the steps
  // that follow it (storing a secret, a proof), as a crash would end it.
  r.Post("/__test/crash-after-next-commit", [&s](const ApiRequest&) -> ErrorOr<Json> {
    s.db->TEST_CrashAfterNextCommit();
    return Json{{"armed", true}};
  });

  // The process is killed right before the next commit, after everything
  // that precedes it (a key staged in the credential store, say).
  r.Post("/__test/crash-before-next-commit", [&s](const ApiRequest&) -> ErrorOr<Json> {
    s.db->TEST_CrashBeforeNextCommit();
    return Json{{"armed", true}};
  });

  // Damage to the processing log as someone with write access to the
  // database file could do it: one entry changed ({"seq"}), or the newest
  // entries removed ({"count"}), chain values and the proof left as they were.
  r.Post("/__test/processing-log/alter", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const double seq = TRY(NumberMember(TRY(req.JsonObject()), "seq"));
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      if (!TEST_AlterLogEntry(c, static_cast<int64_t>(seq))) {
        return NotFound("LOG_ENTRY_NOT_FOUND", "No processing-log entry has this seq.");
      }
      return Json{{"altered", static_cast<int64_t>(seq)}};
    });
  });

  r.Post("/__test/processing-log/drop-newest", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const double count = TRY(NumberMember(TRY(req.JsonObject()), "count"));
    if (count < 1) return Invalid("count must be at least 1");
    return s.db->With([&](Connection& c) -> ErrorOr<Json> {
      return Json{{"dropped", TEST_DropNewestLogEntries(c, static_cast<int64_t>(count))}};
    });
  });
}

}  // namespace devbackend
