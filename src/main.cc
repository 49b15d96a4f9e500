// The Tavrin desktop host.
#include "development_context.h"
#include "startup.h"
#include "webframe/panic.h"

int main() {
  return webframe::run_main([] {
    tavrin::StartupOptions options;
    // The frontend is served from the built folder on disk, whose path is fixed at compile time.
    options.build_context = [] { return tavrin::build_development_context(TAVRIN_FRONTEND_DIST); };
    // The real Secret Service store is used here, while tests choose their own.
    options.open_credential_store = tavrin::make_secret_service_store;
    return tavrin::run(options);
  });
}
