#include "routes/routes.h"

namespace devbackend {

void RegisterIntegrationRoutes(Router& r, Services& s) {
  // The host hands over a new integration token ({"token": text}) or takes
  // it away ({"token": null}).
  r.Post("/api/integration/token", [&s](const ApiRequest& req) -> ErrorOr<Json> {
    const Json body = TRY(req.JsonObject());
    auto it = body.find("token");
    if (it == body.end()) return Invalid("token is required (text or null)");
    if (it->is_null()) {
      s.integration.Set(std::nullopt);
    } else if (it->is_string() && !it->get<std::string>().empty() &&
               it->get<std::string>().size() <= 256) {
      s.integration.Set(it->get<std::string>());
    } else {
      return Invalid("token must be a non-empty text of at most 256 characters, or null");
    }
    return Json{{"ok", true}};
  });
}

}  // namespace devbackend
