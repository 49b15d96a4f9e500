// Which pages may use a host command, decided by the address of the calling
// page.
//
// Two origins exist for pages of the main window:
//   - the managed origin, "http://127.0.0.1:<port>" with the port of the
//     backend endpoint in ManagedOrigin: where the frontend runs once the
//     backend is up;
//   - the asset origin (the framework's custom scheme for the embedded files):
//     the boot page, trusted only while no backend endpoint is stored (the
//     "boot window"). Storing the endpoint closes the boot window for good.
//
// Every guard judges the page URL that was captured when the call arrived, so
// a call that is still running is never judged by the page that loaded after
// it. A poisoned ManagedOrigin lock counts as "no endpoint usable": the
// managed origin is unreachable and the boot window is closed.
//
// Thread rules: any thread. The ManagedOrigin lock is held only to copy the
// endpoint's port, never while anything else happens.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "state/app_state.h"
#include "webframe/invocation.h"
#include "webframe/status.h"

namespace tavrin {

// The error every failed guard answers.
inline constexpr std::string_view kUnmanagedOrigin = "unmanaged webview origin";

// One read of the ManagedOrigin lock.
struct OriginSnapshot {
  // The stored backend port; none while no endpoint is stored or when the
  // lock is poisoned.
  std::optional<uint16_t> port;
  // True while no endpoint is stored and the lock is not poisoned.
  bool boot_window_open = false;
};
OriginSnapshot read_origin(const ManagedOrigin& origin);

// The managed-origin rule for a known port: scheme exactly "http", host
// exactly "127.0.0.1" and an explicit port equal to `port` (a default port is
// dropped by the parser and so never matches). Path, query, fragment and user
// information are not examined.
bool url_on_backend_origin(std::string_view url, uint16_t port);

// The asset-origin rule: the URL's scheme is the framework's scheme for the
// embedded files. Nothing else is examined.
bool url_on_asset_origin(std::string_view url);

// The managed-origin rule against the stored endpoint: false while none is
// stored or when the lock is poisoned.
bool origin_matches(std::string_view url, const ManagedOrigin& origin);

// The calling page (its URL at arrival) is on the managed origin.
bool is_managed_origin(const webframe::Invocation& call, const ManagedOrigin& origin);

// Nothing, or the error kUnmanagedOrigin when the calling page is not on the
// managed origin.
webframe::Status ensure_managed_origin(const webframe::Invocation& call, const ManagedOrigin& origin);

// The calling page is on the managed origin, or on the asset origin while the
// boot window is open.
bool is_trusted_origin(const webframe::Invocation& call, const ManagedOrigin& origin);

}  // namespace tavrin
