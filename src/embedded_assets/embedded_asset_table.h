// The embedded copy of the frontend as the framework's asset provider sees
// it. The table only refers to constant data; lookups, listings and hash
// queries take no lock and may run on any thread at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "embedded_assets/embedded_asset_data.h"

namespace tavrin {

class EmbeddedAssetTable {
 public:
  // Keeps a copy of the header only; `data` must outlive the table (the
  // generated data lives as long as the process).
  explicit EmbeddedAssetTable(const EmbeddedAssetData& data) : data_(data) {}

  // Nothing to prepare: the table is constant data.
  void prepare_assets() {}

  // The decompressed contents of the file stored under exactly `key` (byte
  // for byte, so letter case matters), in a new buffer; absent for an unknown
  // key or a stream that does not decode. A miss allocates nothing.
  std::optional<std::vector<uint8_t>> lookup_asset(std::string_view key) const;

  // Every file with its still-compressed bytes, in index order.
  std::span<const StoredAsset> list_assets() const { return data_.files; }

  // The script hashes of every embedded script, then the page's own hashes
  // when `key` names a page that has any.
  std::vector<CspHashSource> page_csp_hashes(std::string_view key) const;

 private:
  EmbeddedAssetData data_;
};

// Decodes one brotli stream; absent when it is corrupt or truncated.
std::optional<std::vector<uint8_t>> brotli_decompress(std::span<const uint8_t> stored);

}  // namespace tavrin
