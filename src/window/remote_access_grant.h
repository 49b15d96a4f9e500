// Which of the framework's own commands the application's pages may call:
// reading the application version and subscribing to and cancelling
// subscriptions to events, in window "main" only, both for the boot page at
// the asset origin and for the frontend served by the backend at
// http://127.0.0.1 on any port. Every other framework and plugin command is
// refused to pages; the host calls those plugins only from its own code. The
// application's own commands lie outside the grant and guard their callers
// themselves.
#pragma once

#include "webframe/access_grant.h"
#include "webframe/status.h"

namespace tavrin {

// Where the backend serves the frontend: any port of the IPv4 loopback over
// plain http (not https, not "localhost", not the IPv6 loopback).
inline constexpr const char* kBackendPagePattern = "http://127.0.0.1:*/*";

// Builds the grant. Fails only when a compiled-in pattern does not parse,
// which the pattern above never does.
webframe::ErrorOr<webframe::AccessGrant> build_remote_access_grant();

}  // namespace tavrin
