// The host program over one set of the window tests' pages: the real
// start-up, window, guards and backend supervision.
#include "startup/startup.h"
#include "webframe/panic.h"
#include "window/application_context.h"

namespace tavrin {
// Generated at build time from the pages of test_host_pages/ named by
// TAVRIN_TEST_PAGES_TABLE.
extern const EmbeddedAssetData TAVRIN_TEST_PAGES_TABLE;
}  // namespace tavrin

int main() {
  return webframe::run_main([] {
    tavrin::StartupOptions options;
    options.build_context = [] { return tavrin::build_application_context(tavrin::TAVRIN_TEST_PAGES_TABLE); };
#ifdef TAVRIN_TEST_HOST_READS_CREDENTIALS
    options.open_credential_store = tavrin::make_secret_service_store;
#endif
    return tavrin::run(options);
  });
}
