/*
 * Builds an access grant for three framework commands. Each command gets a local entry limited to
 * window main and a copy of it that also admits pages matching the backend pattern. Application
 * permissions are switched off.
 */
#include "window/remote_access_grant.h"

#include "window/app_config.h"

namespace tavrin {

webframe::ErrorOr<webframe::AccessGrant> build_remote_access_grant() {
  static constexpr const char* kGrantedCommands[] = {
      "plugin:app|version",
      "plugin:event|listen",
      "plugin:event|unlisten",
  };
  // TRY hands a parse failure straight back to the caller.
  const webframe::UrlPattern backend_pages = TRY(webframe::UrlPattern::parse(kBackendPagePattern));

  webframe::AccessGrant grant;
  for (const char* command : kGrantedCommands) {
    webframe::GrantEntry local;
    local.window_patterns = {kMainWindowLabel};
    webframe::GrantEntry remote = local;
    remote.remote = backend_pages;
    grant.allowed[command] = {std::move(local), std::move(remote)};
  }
  grant.application_permissions = false;
  return grant;
}

}  // namespace tavrin
