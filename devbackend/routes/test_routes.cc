#include "routes/routes.h"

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
}

}  // namespace devbackend
