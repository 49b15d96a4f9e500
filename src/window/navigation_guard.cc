/*
 * Decides each navigation against a snapshot of the backend endpoint read from the shared
 * ManagedOrigin and logs every denial. The same decision is wrapped in a framework plugin that the
 * application registers.
 */
#include "window/navigation_guard.h"

#include <string>

#include "state/origin_guards.h"
#include "storage/host_log.h"

namespace tavrin {
namespace {

// A stored port admits only the backend origin on that port. With no port, the asset origin is
// admitted only while boot_window_open is set, so a snapshot with neither denies everything.
bool allowed(std::string_view url, const OriginSnapshot& origin) {
  if (origin.port) return url_on_backend_origin(url, *origin.port);
  return origin.boot_window_open && url_on_asset_origin(url);
}

class ManagedOriginPlugin : public webframe::Plugin {
 public:
  explicit ManagedOriginPlugin(ManagedOrigin origin) : origin_(std::move(origin)) {}

  std::string_view name() const override { return kManagedOriginPluginName; }

  webframe::NavigationDecision on_navigation(const webframe::AppHandle&,
                                             const webframe::NavigationRequest& request) override {
    return guard_navigation(request.url, origin_);
  }

 private:
  // Kept by value. The plugin test shows that an endpoint written later through the application's
  // own handle is seen here.
  const ManagedOrigin origin_;
};

}  // namespace

// Reads the endpoint once per call, so a request is judged entirely before or entirely after a
// concurrent store.
webframe::NavigationDecision guard_navigation(std::string_view url, const ManagedOrigin& origin) {
  if (allowed(url, read_origin(origin))) return webframe::NavigationDecision::Allow;
  host_log("Blocked in-app navigation to " + std::string(url));
  return webframe::NavigationDecision::Deny;
}

std::shared_ptr<webframe::Plugin> managed_origin_plugin(ManagedOrigin origin) {
  return std::make_shared<ManagedOriginPlugin>(std::move(origin));
}

}  // namespace tavrin
