// The Tavrin desktop host.
#include "crash/host_panic_report.h"
#include "startup/startup.h"
#include "webframe/panic.h"
#include "window/application_context.h"

int main() {
  return webframe::run_main([] {
    tavrin::StartupOptions options;
    // The boot page and every file it loads come from the table compiled into
    // this executable; nothing is read from the frontend folder at run time.
    options.build_context = [] { return tavrin::build_application_context(tavrin::kEmbeddedFrontend); };
    options.open_credential_store = tavrin::make_secret_service_store;
    options.record_panic = tavrin::write_host_panic_report;
    return tavrin::run(options);
  });
}
