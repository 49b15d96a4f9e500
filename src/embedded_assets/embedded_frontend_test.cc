// The table that the build generated from the frontend folder agrees with
// that folder, whatever the frontend build holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "asset_table_builder.h"
#include "embedded_assets/embedded_asset_table.h"
#include "embedded_assets/window_icon.h"
#include "file_io.h"
#include "html_reserializer.h"
#include "ico_reader.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Maps every regular file under the frontend folder to its key, which is "/" plus the relative
// path with forward slashes, so a/b.js becomes "/a/b.js".
std::vector<std::pair<std::string, fs::path>> frontend_files() {
  std::vector<std::pair<std::string, fs::path>> files;
  const fs::path root = TAVRIN_FRONTEND_DIST;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files.emplace_back("/" + entry.path().lexically_relative(root).generic_string(), entry.path());
    }
  }
  return files;
}

TEST(EmbeddedFrontend, HoldsEveryFileOfTheFrontendFolder) {
  const EmbeddedAssetTable table(kEmbeddedFrontend);
  const auto files = frontend_files();
  // With no files, every later check in this test would pass without testing anything.
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(table.list_assets().size(), files.size());
  for (const auto& [key, path] : files) {
    const auto contents = table.lookup_asset(key);
    ASSERT_TRUE(contents.has_value()) << key;
    std::string expected = embed::read_file(path);
    // HTML files are compared after the same reserialization the builder applies, and every other
    // file must match byte for byte.
    if (key.ends_with(".html")) expected = embed::reserialize_html(expected).html;
    EXPECT_EQ(text(*contents), expected) << key;
  }
}

TEST(EmbeddedFrontend, KeysAreExactBytes) {
  const EmbeddedAssetTable table(kEmbeddedFrontend);
  ASSERT_TRUE(table.lookup_asset("/index.html").has_value());
  for (const char* absent : {"/INDEX.HTML", "/Index.html", "index.html", "", "/no-such-file.js"}) {
    EXPECT_FALSE(table.lookup_asset(absent).has_value()) << '"' << absent << '"';
  }
  // Upper-casing every real key tests case sensitivity across the whole table; a key with no
  // lower-case letter is skipped, because its upper-case form is the key itself.
  for (const webframe::AssetEntry& file : table.list_assets()) {
    std::string upper(file.key);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != file.key) {
      EXPECT_FALSE(table.lookup_asset(upper).has_value()) << upper;
    }
  }
}

TEST(EmbeddedFrontend, HashesEachScriptExactlyOnce) {
  const EmbeddedAssetTable table(kEmbeddedFrontend);
  std::multiset<std::string> expected;
  for (const webframe::AssetEntry& file : table.list_assets()) {
    if (file.key.ends_with(".js")) {
      // Rehashes the decompressed script rather than the stored stream, and the multiset keeps
      // duplicates, so a script that is hashed twice or missed changes the comparison.
      expected.insert(embed::csp_sha256_source(text(*table.lookup_asset(file.key))));
    }
  }
  std::multiset<std::string> hashes;
  for (const webframe::CspSourceHash& hash : table.page_csp_hashes("/index.html")) {
    // The boot page has no inline code, so its list should hold only the script-file hashes.
    EXPECT_EQ(hash.kind, webframe::CspSourceHash::Kind::Script);
    hashes.emplace(hash.source);
  }
  // Without any scripts, both multisets would be empty and compare equal.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(hashes, expected);
}

TEST(EmbeddedFrontend, BootPageHasNoInlineScriptOrStyle) {
  const EmbeddedAssetTable table(kEmbeddedFrontend);
  const std::string page = text(*table.lookup_asset("/index.html"));
  // The boot page must run on the script-file hashes alone: it has no inline script by the
  // reserializer's count, and no style element or style attribute by a plain text search.
  EXPECT_TRUE(embed::reserialize_html(page).inline_scripts.empty());
  EXPECT_EQ(page.find("<style"), std::string::npos);
  EXPECT_EQ(page.find(" style="), std::string::npos);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page;
}

TEST(DefaultWindowIcon, IsTheFirstImageOfTheIconFile) {
  // Decodes the source icon at test time and compares its pixels with the start of the build-time
  // copy; 32 × 32 pixels at 4 bytes each makes the 4,096 bytes checked.
  const embed::RgbaImage first = embed::decode_first_ico_image(embed::read_file(TAVRIN_ICONS_DIR "/icon.ico"));
  EXPECT_EQ(kDefaultWindowIcon.width, 32u);
  EXPECT_EQ(kDefaultWindowIcon.height, 32u);
  ASSERT_EQ(kDefaultWindowIcon.rgba.size(), 4096u);
  EXPECT_TRUE(std::equal(first.pixels.begin(), first.pixels.end(), kDefaultWindowIcon.rgba.begin()));
}

}  // namespace
}  // namespace tavrin
