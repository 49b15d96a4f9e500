// The source of the files served at the asset origin.
//
// The framework calls `prepare_assets` once when the application is built and
// the other operations from any thread, concurrently; implementations must be
// safe for that (a constant table needs no lock).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace webframe {

struct CspSourceHash {
  enum class Kind { Script, Style };
  Kind kind;
  // A content-security-policy source expression, such as "'sha256-...='".
  std::string source;
  friend bool operator==(const CspSourceHash&, const CspSourceHash&) = default;
};

struct AssetEntry {
  // "/" followed by the file's path ("/assets/index-abc.js").
  std::string_view key;
  // The bytes as stored (possibly compressed), borrowed from the provider.
  std::span<const uint8_t> stored;
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;

  // Set-up, called once before any other operation.
  virtual void prepare_assets() = 0;
  // The file's contents for exactly `key` (byte-wise, case-sensitive), in a
  // buffer the caller owns; nothing for an unknown key.
  virtual std::optional<std::vector<uint8_t>> lookup_asset(std::string_view key) const = 0;
  // Every file, in the provider's own order.
  virtual std::vector<AssetEntry> list_assets() const = 0;
  // The hashes to add to the content-security policy when the page at `key`
  // is served: scripts go to script-src, styles to style-src.
  virtual std::vector<CspSourceHash> page_csp_hashes(std::string_view key) const = 0;
};

}  // namespace webframe
