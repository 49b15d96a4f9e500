/*
 * Decides whether a calling page may use a host command by comparing its URL, captured when the
 * call arrived, with the backend endpoint stored in ManagedOrigin. read_origin copies one snapshot
 * out of the lock. origin_matches and is_managed_origin apply the managed rule to that snapshot,
 * ensure_managed_origin turns the answer into a Status, and is_trusted_origin also admits the
 * asset origin while the boot window is open.
 */
#include "state/origin_guards.h"

#include <string>

#include "webframe/url.h"

namespace tavrin {

OriginSnapshot read_origin(const ManagedOrigin& origin) {
  auto endpoint = origin.endpoint->lock();
  // A failed lock, the poisoned case, gives no port and a closed boot window.
  if (!endpoint) return {};
  // The lock is held but no endpoint is stored: the boot window is open.
  if (!**endpoint) return {std::nullopt, true};
  return {(**endpoint)->port, false};
}

bool url_on_backend_origin(std::string_view url, uint16_t port) {
  auto parsed = webframe::Url::parse(url);
  if (parsed.is_error()) return false;
  const webframe::Url& u = parsed.value();
  return u.scheme == "http" && u.host == "127.0.0.1" && u.port == port;
}

bool url_on_asset_origin(std::string_view url) { return webframe::is_asset_origin(url); }

bool origin_matches(std::string_view url, const ManagedOrigin& origin) {
  std::optional<uint16_t> port = read_origin(origin).port;
  return port && url_on_backend_origin(url, *port);
}

bool is_managed_origin(const webframe::Invocation& call, const ManagedOrigin& origin) {
  return origin_matches(call.page_url(), origin);
}

webframe::Status ensure_managed_origin(const webframe::Invocation& call, const ManagedOrigin& origin) {
  if (!is_managed_origin(call, origin)) return webframe::Error(std::string(kUnmanagedOrigin));
  return {};
}

bool is_trusted_origin(const webframe::Invocation& call, const ManagedOrigin& origin) {
  if (is_managed_origin(call, origin)) return true;
  // A second read: the endpoint may have been stored meanwhile, which closes
  // the boot window.
  return read_origin(origin).boot_window_open && url_on_asset_origin(call.page_url());
}

}  // namespace tavrin
