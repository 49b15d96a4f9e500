#include "routes/routes.h"
#include "storage/settings.h"

namespace devbackend {

void RegisterSettingsRoutes(Router& r, Services& s) {
  r.Get("/api/settings", [&s](const ApiRequest&) -> ErrorOr<Json> {
    return s.db->With([](Connection& c) { return LoadSettings(c); });
  });

  r.Put("/api/settings", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json changes = TRY(req.JsonObject());
    return s.db->Transaction([&](Connection& c) -> ErrorOr<Json> {
      TRY(ChangeSettings(c, changes));
      return LoadSettings(c);
    });
  });

  // The stand-in keeps its data unencrypted: there is no database key to
  // back up and nothing to recover.
  r.Get("/api/security/status", [](const ApiRequest&) -> ErrorOr<Json> {
    return Json{{"has_key", false}, {"key_recovery_needed", false}};
  });
}

}  // namespace devbackend
