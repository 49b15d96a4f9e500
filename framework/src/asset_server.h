// Serving the asset origin from an AssetProvider: which key a request URL
// names, its Content-Type, and the content-security policy of HTML pages.
// Toolkit-free; the backend only moves bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webframe/asset_provider.h"

namespace webframe::detail {

struct AssetResponse {
  std::string key;
  std::string mime_type;
  std::vector<uint8_t> body;
  // Set for pages (keys ending in ".html") when the application has a policy.
  std::optional<std::string> content_security_policy;
};

// The keys to try for a request URL on the asset origin, in order: the path,
// the path + ".html", the path + "/index.html", then "/index.html".
std::vector<std::string> asset_key_candidates(std::string_view url);

// The first candidate the provider holds, with its Content-Type and, for a
// page, `csp` with the provider's hashes added. Nothing when no candidate
// exists.
std::optional<AssetResponse> serve_asset(const AssetProvider& provider, std::string_view url,
                                         const std::optional<std::string>& csp);

// Content-Type by the key's extension; application/octet-stream when unknown.
std::string mime_type_for(std::string_view key);

// `csp` with every script hash appended to its script-src directive and every
// style hash to its style-src directive (each only when the directive exists).
std::string csp_with_hashes(std::string_view csp, const std::vector<CspSourceHash>& hashes);

}  // namespace webframe::detail
