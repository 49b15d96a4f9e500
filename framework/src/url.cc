#include "webframe/url.h"

#include <glib.h>

#include <algorithm>
#include <memory>

namespace webframe {
namespace {

struct UriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// The special schemes' default ports, which the URL standard's parser drops.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace

ErrorOr<Url> Url::parse(std::string_view text) {
  std::string owned(text);
  // Encoded: escapes stay as the page wrote them.
  std::unique_ptr<GUri, UriDeleter> uri(g_uri_parse(owned.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri) return Error("invalid URL: " + owned);
  Url url;
  url.scheme = ascii_lower(g_uri_get_scheme(uri.get()));
  if (const char* host = g_uri_get_host(uri.get())) {
    url.host = ascii_lower(host);
    // GUri drops the brackets of an IPv6 literal; the URL standard keeps them.
    if (url.host.find(':') != std::string::npos) url.host = "[" + url.host + "]";
  }
  if (int port = g_uri_get_port(uri.get()); port >= 0 && default_port(url.scheme) != port)
    url.port = static_cast<uint16_t>(port);
  url.path = g_uri_get_path(uri.get());
  if ((url.scheme == "http" || url.scheme == "https") && url.path.empty()) url.path = "/";
  if (const char* query = g_uri_get_query(uri.get())) url.query = query;
  if (const char* fragment = g_uri_get_fragment(uri.get())) url.fragment = fragment;
  return url;
}

bool is_asset_origin(std::string_view url) {
  auto parsed = Url::parse(url);
  return parsed.ok() && parsed.value().scheme == kAssetScheme;
}

std::string asset_url(std::string_view path_or_url) {
  if (Url::parse(path_or_url).ok()) return std::string(path_or_url);
  std::string url(kAssetOrigin);
  if (path_or_url.empty() || path_or_url.front() != '/') url += '/';
  url += path_or_url;
  return url;
}

}  // namespace webframe
