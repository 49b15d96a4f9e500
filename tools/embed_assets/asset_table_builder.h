// Turns a built frontend folder into the embedded asset table: every file
// below the folder under the key "/" + its relative path, HTML pages
// re-serialised, one content-security-policy hash per script, every file
// brotli-compressed (quality 9, 22-bit window), and perfect-hash indexes for
// the files and for the pages' own hash lists.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "embedded_assets/embedded_asset_data.h"
#include "embedded_assets/perfect_hash.h"

namespace tavrin::embed {

struct BuiltHash {
  CspHashKind kind = CspHashKind::kScript;
  std::string source;
};

struct BuiltFile {
  std::string key;
  std::vector<uint8_t> contents;  // what the webview gets (pages re-serialised)
  std::vector<uint8_t> stored;    // contents as one brotli stream
};

struct BuiltPage {
  std::string key;
  std::vector<BuiltHash> hashes;  // the page's own inline-script hashes
};

struct BuiltIndex {
  uint64_t hash_key = 0;
  std::vector<DisplacementPair> pairs;
};

struct BuiltAssetTable {
  BuiltIndex file_index;
  std::vector<BuiltFile> files;  // in slot order
  std::vector<BuiltHash> script_hashes;
  BuiltIndex page_index;
  std::vector<BuiltPage> pages;  // in slot order
};

// Reads every regular file below `folder`, at any depth. Throws
// std::runtime_error naming the path when the folder or a file cannot be read.
BuiltAssetTable build_asset_table(const std::filesystem::path& folder);

// "'sha256-" + base64 (with padding) of the SHA-256 digest of `bytes` + "'".
std::string csp_sha256_source(std::string_view bytes);

std::vector<uint8_t> brotli_compress(std::string_view bytes);

// The table in the form the host reads, for running the host's lookups on a
// table built in memory. It refers to `table`, which must outlive it; moving
// the view keeps it valid.
struct TableView {
  std::vector<StoredAsset> files;
  std::vector<CspHashSource> script_hashes;
  std::vector<std::vector<CspHashSource>> page_hashes;
  std::vector<PageHashList> pages;
  EmbeddedAssetData data;
};
TableView view_table(const BuiltAssetTable& table);

}  // namespace tavrin::embed
