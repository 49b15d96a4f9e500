// Writes C++ source that defines constant data for the host to link.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "asset_table_builder.h"

namespace tavrin::embed {

// Source defining `const tavrin::EmbeddedAssetData tavrin::<symbol>` for
// `table`; the host's table is `kEmbeddedFrontend` (embedded_asset_data.h).
std::string emit_asset_table_source(const BuiltAssetTable& table, std::string_view symbol);

// A C++ string literal (split over lines) holding exactly `bytes`.
std::string string_literal(std::span<const uint8_t> bytes);
std::string string_literal(std::string_view text);

}  // namespace tavrin::embed
