/*
 * Serves the embedded frontend: the perfect-hash index gives a key its single candidate slot, the
 * key stored there is compared byte for byte, and only a match is decompressed. Listings pass the
 * compressed streams through unchanged. Page hash queries start from the shared script hashes and
 * append the page's own list, which a second index finds in the same way.
 */
#include "embedded_assets/embedded_asset_table.h"

#include "embedded_assets/brotli_stream.h"

namespace tavrin {
namespace {

// Any kind other than kScript maps to Style, and the source text is copied into an owned string.
webframe::CspSourceHash to_framework(const CspHashSource& hash) {
  return {hash.kind == CspHashKind::kScript ? webframe::CspSourceHash::Kind::Script
                                            : webframe::CspSourceHash::Kind::Style,
          std::string(hash.source)};
}

}  // namespace

std::optional<std::vector<uint8_t>> EmbeddedAssetTable::lookup_asset(std::string_view key) const {
  const std::optional<size_t> slot = candidate_slot(data_.file_index, data_.files.size(), key);
  // An unknown key still lands on some slot, so this comparison is what turns it into a miss
  // before any decoding.
  if (!slot || data_.files[*slot].key != key) return std::nullopt;
  return brotli_decompress(data_.files[*slot].stored);
}

std::vector<webframe::AssetEntry> EmbeddedAssetTable::list_assets() const {
  std::vector<webframe::AssetEntry> entries;
  entries.reserve(data_.files.size());
  for (const StoredAsset& file : data_.files) entries.push_back({file.key, file.stored});
  return entries;
}

std::vector<webframe::CspSourceHash> EmbeddedAssetTable::page_csp_hashes(std::string_view key) const {
  std::vector<webframe::CspSourceHash> hashes;
  hashes.reserve(data_.script_hashes.size());
  for (const CspHashSource& hash : data_.script_hashes) hashes.push_back(to_framework(hash));
  const std::optional<size_t> slot = candidate_slot(data_.page_index, data_.pages.size(), key);
  if (slot && data_.pages[*slot].key == key) {
    for (const CspHashSource& hash : data_.pages[*slot].hashes) hashes.push_back(to_framework(hash));
  }
  return hashes;
}

}  // namespace tavrin
