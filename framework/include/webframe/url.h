// URL parsing for origin and link decisions, exactly as the URL standard's
// parser (the one browser engines use) reads an absolute URL: leading and
// trailing controls and spaces and every tab and newline dropped; scheme
// lower-cased; for the special schemes (http, https, ws, wss, ftp, file) a
// backslash counts as a slash, the host is percent-decoded, mapped to ASCII
// (IDNA) and lower-cased, and numeric IPv4 forms are normalised; a port equal
// to the scheme's default removed; "." and ".." path segments resolved; other
// characters percent-encoded as the standard says, existing escapes kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "webframe/status.h"

namespace webframe {

struct Url {
  std::string scheme;
  std::string host;                  // empty when the URL has none; IPv6 in brackets
  std::optional<uint16_t> port;      // only an explicit, non-default port
  std::string path;                  // "/a/b", or the whole opaque path ("mailto:x" gives "x")
  std::optional<std::string> query;  // without "?"
  std::optional<std::string> fragment;  // without "#"

  // Parses an absolute URL. Fails with "invalid URL: <text>" for a relative
  // or malformed one.
  static ErrorOr<Url> parse(std::string_view text);
};

// The local path a "file:" URL names (percent-escapes decoded, so the path
// may hold any bytes); none for another scheme or a file on another host.
std::optional<std::filesystem::path> file_url_to_path(std::string_view url);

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
