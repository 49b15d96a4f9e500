// The shape of the embedded frontend as the build tool emits it: constant
// data of the executable, never copied, changed or freed. The file entries and
// the page-hash entries are laid out in the slot order of their perfect-hash
// indexes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "embedded_assets/perfect_hash.h"

namespace tavrin {

enum class CspHashKind : uint8_t { kScript, kStyle };

// A content-security-policy hash source: "'sha256-" + base64 digest + "'".
struct CspHashSource {
  CspHashKind kind = CspHashKind::kScript;
  std::string_view source;
};

struct StoredAsset {
  std::string_view key;             // "/" + path below the frontend folder
  std::span<const uint8_t> stored;  // one brotli stream
};

struct PageHashList {
  std::string_view key;  // the page's asset key
  std::span<const CspHashSource> hashes;
};

struct EmbeddedAssetData {
  PerfectHashIndex file_index;
  std::span<const StoredAsset> files;
  // One hash per script file, in the order of their keys compared without
  // regard to letter case.
  std::span<const CspHashSource> script_hashes;
  PerfectHashIndex page_index;
  std::span<const PageHashList> pages;
};

// The frontend the host was built with (generated at build time).
extern const EmbeddedAssetData kEmbeddedFrontend;

}  // namespace tavrin
