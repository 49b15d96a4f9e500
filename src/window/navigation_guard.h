// The navigation guard of the main window: the webview may show only the
// embedded boot page until the backend endpoint is stored, and only the
// backend's origin afterwards. It applies the trusted-origin rule of the
// command guards (origin_guards.h) to every top-frame navigation, the initial
// load of a window included.
#pragma once

#include <memory>
#include <string_view>

#include "state/app_state.h"
#include "webframe/plugin.h"

namespace tavrin {

inline constexpr std::string_view kManagedOriginPluginName = "managed-origin";

// Allow or deny loading `url`. One read of the endpoint decides: none stored
// → only the asset origin; stored → only "http://127.0.0.1:<port>" with the
// explicit stored port; poisoned lock → nothing. A denial logs "Blocked
// in-app navigation to <url>". Main thread.
webframe::NavigationDecision guard_navigation(std::string_view url, const ManagedOrigin& origin);

// The host's plugin "managed-origin", whose only hook is `guard_navigation`
// over `origin` (the same lock the application state holds).
std::shared_ptr<webframe::Plugin> managed_origin_plugin(ManagedOrigin origin);

}  // namespace tavrin
