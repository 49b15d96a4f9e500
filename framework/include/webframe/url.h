// URL parsing for origin decisions, in the form the URL standard's parser
// gives: scheme and domain lower-cased, a port equal to the scheme's default
// removed, percent-escapes left as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webframe/status.h"

namespace webframe {

struct Url {
  std::string scheme;
  std::string host;                  // empty when the URL has none
  std::optional<uint16_t> port;      // only an explicit, non-default port
  std::string path;
  std::optional<std::string> query;  // without "?"
  std::optional<std::string> fragment;  // without "#"

  // Parses an absolute URL. Fails with "invalid URL: <text>" for a relative
  // or malformed one.
  static ErrorOr<Url> parse(std::string_view text);
};

// The asset origin: the custom scheme under which the framework serves the
// application's embedded files ("app://localhost/index.html").
inline constexpr std::string_view kAssetScheme = "app";
inline constexpr std::string_view kAssetHost = "localhost";
inline constexpr std::string_view kAssetOrigin = "app://localhost";
// The command bridge's custom scheme ("ipc://localhost/<command>").
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";

// True when `url` lies on the asset origin (its scheme is `kAssetScheme`).
bool is_asset_origin(std::string_view url);

// `path` ("index.html", "/assets/x.js") as a URL on the asset origin; an
// absolute URL is answered unchanged.
std::string asset_url(std::string_view path_or_url);

}  // namespace webframe
