#include "routes/routes.h"

namespace devbackend {

void RegisterHealthRoutes(Router& r, Services&) {
  // Polled by the start-up screen without identity headers.
  r.Get("/api/health", [](const ApiRequest&) -> ErrorOr<Json> { return Json{{"status", "ok"}}; });
  // Probed by the host with both identity headers; the server's
  // authentication step refuses it without them.
  r.Get("/api/readiness",
        [](const ApiRequest&) -> ErrorOr<Json> { return Json{{"status", "ready"}}; });
}

}  // namespace devbackend
