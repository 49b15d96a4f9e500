// The embedded copy of the frontend, offered to the framework as its asset
// provider. The table only refers to constant data; lookups, listings and
// hash queries take no lock and may run on any thread at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "embedded_assets/embedded_asset_data.h"
#include "webframe/asset_provider.h"

namespace tavrin {

class EmbeddedAssetTable final : public webframe::AssetProvider {
 public:
  // Keeps a copy of the header only; `data` must outlive the table (the
  // generated data lives as long as the process).
  explicit EmbeddedAssetTable(const EmbeddedAssetData& data) : data_(data) {}

  // Nothing to prepare: the table is constant data.
  void prepare_assets() override {}

  // The decompressed contents of the file stored under exactly `key` (byte
  // for byte, so letter case matters), in a new buffer; absent for an unknown
  // key or a stream that does not decode. A miss allocates nothing.
  std::optional<std::vector<uint8_t>> lookup_asset(std::string_view key) const override;

  // Every file with its still-compressed bytes, in index order.
  std::vector<webframe::AssetEntry> list_assets() const override;

  // The hashes of every embedded script, in their stored order, then the
  // page's own hashes when `key` names a page that has any.
  std::vector<webframe::CspSourceHash> page_csp_hashes(std::string_view key) const override;

 private:
  EmbeddedAssetData data_;
};

}  // namespace tavrin
