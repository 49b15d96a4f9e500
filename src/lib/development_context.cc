#include "development_context.h"

#include "app_config.h"
#include "webframe/directory_assets.h"

namespace tavrin {
namespace {

// The framework commands pages may call: the version and event
// subscriptions, in window main, at the asset origin and at 127.0.0.1.
webframe::AccessGrant page_grant() {
  webframe::GrantEntry local;
  local.window_patterns = {kMainWindowLabel};
  webframe::GrantEntry remote = local;
  remote.remote = MUST(webframe::UrlPattern::parse("http://127.0.0.1:*/*"));
  webframe::AccessGrant grant;
  for (const char* command : {"plugin:app|version", "plugin:event|listen", "plugin:event|unlisten"})
    grant.allowed[command] = {local, remote};
  return grant;
}

}  // namespace

webframe::AppContext build_development_context(const std::filesystem::path& frontend_dist) {
  ApplicationConfig config = MUST(build_application_config());
  webframe::AppContext context;
  context.package = MUST(build_package_info(config));
  context.config = framework_config(config);
  context.assets = webframe::make_directory_assets(frontend_dist);
  context.grant = page_grant();
  return context;
}

}  // namespace tavrin
