/*
 * Builds the framework context once from the compiled-in configuration, package information,
 * access grant, embedded asset table and default window icon.
 */
#include "window/application_context.h"

#include <memory>

#include "embedded_assets/embedded_asset_table.h"
#include "embedded_assets/window_icon.h"
#include "webframe/status.h"
#include "window/app_config.h"
#include "window/remote_access_grant.h"

namespace tavrin {

webframe::AppContext build_application_context(const EmbeddedAssetData& table) {
  // `MUST` panics on an error result. The configuration is built first because the package
  // information reads its name and version.
  const ApplicationConfig config = MUST(build_application_config());
  auto assets = std::make_shared<EmbeddedAssetTable>(table);
  webframe::PackageInfo package = MUST(build_package_info(config));
  webframe::AccessGrant grant = MUST(build_remote_access_grant());

  webframe::AppContext context;
  context.config = framework_config(config);
  context.package = std::move(package);
  context.default_window_icon =
      webframe::Icon{kDefaultWindowIcon.width, kDefaultWindowIcon.height, kDefaultWindowIcon.rgba};
  context.grant = std::move(grant);
  context.assets = std::move(assets);
  return context;
}

}  // namespace tavrin
