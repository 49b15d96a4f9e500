/*
 * Builds a five-file frontend in a temporary folder with the build tool's own builder and views it
 * as table data, so every expected key, content and hash is known. The cases cover exact-key
 * lookup, listing order, hash order, undecodable streams and an empty table.
 */
#include "embedded_assets/embedded_asset_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "asset_table_builder.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// A small frontend built in memory by the build tool's own code, so that the
// lookups are tested on a table whose contents the test controls.
class SmallTable : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps concurrent runs apart, and remove_all clears
    // whatever a previous run left there.
    root_ = fs::temp_directory_path() / ("tavrin-assets-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    write("index.html", "<!doctype html><div id=root></div>");
    write("page.html", "<script>inline()</script>");
    write("assets/app-x1.js", "app()");
    write("assets/lib-y2.js", "lib()");
    write("favicon.svg", "<svg/>");
    built_ = embed::build_asset_table(root_);
    // The folder is deleted before the view is taken, so the lookups read only the packed data
    // held in built_.
    fs::remove_all(root_);
    view_ = embed::view_table(built_);
  }

  void write(const std::string& relative, const std::string& contents) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative, std::ios::binary) << contents;
  }

  static std::string text(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<absent>";
  }

  fs::path root_;
  embed::BuiltAssetTable built_;
  embed::TableView view_;
};

TEST_F(SmallTable, FindsEveryKeyAndNothingElse) {
  const EmbeddedAssetTable table(view_.data);
  EXPECT_EQ(text(table.lookup_asset("/assets/app-x1.js")), "app()");
  EXPECT_EQ(text(table.lookup_asset("/favicon.svg")), "<svg/>");
  // The page comes back in the builder's reserialized form, with an upper-case doctype and a
  // quoted attribute, not as it was written.
  EXPECT_EQ(text(table.lookup_asset("/index.html")), "<!DOCTYPE html><div id=\"root\"></div>");
  // Each of these lands on some slot and is rejected by the key comparison: the empty key, a
  // missing leading slash, other letter case, near-miss suffixes and folder prefixes.
  for (const char* unknown : {"", "/", "index.html", "/INDEX.HTML", "/Index.html", "/index.htm",
                              "/index.html/", "/assets/", "/assets/missing.js"}) {
    EXPECT_FALSE(table.lookup_asset(unknown).has_value()) << '"' << unknown << '"';
  }
}

TEST_F(SmallTable, ListsTheCompressedStreamsInIndexOrder) {
  const EmbeddedAssetTable table(view_.data);
  const auto listed = table.list_assets();
  ASSERT_EQ(listed.size(), built_.files.size());
  for (size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].key, built_.files[i].key);
    EXPECT_TRUE(std::equal(listed[i].stored.begin(), listed[i].stored.end(),
                           built_.files[i].stored.begin(), built_.files[i].stored.end()));
  }
}

TEST_F(SmallTable, GivesTheScriptHashesThenThePagesOwn) {
  const EmbeddedAssetTable table(view_.data);
  auto sources = [&](std::string_view key) {
    std::vector<std::string> out;
    for (const webframe::CspSourceHash& hash : table.page_csp_hashes(key)) out.push_back(hash.source);
    return out;
  };
  const std::string app = embed::csp_sha256_source("app()");
  const std::string lib = embed::csp_sha256_source("lib()");
  // The app hash comes before the lib hash, following their stored order; page.html appends its
  // inline script's hash, and an unknown page gets only the shared list.
  EXPECT_EQ(sources("/index.html"), (std::vector<std::string>{app, lib}));
  EXPECT_EQ(sources("/page.html"),
            (std::vector<std::string>{app, lib, embed::csp_sha256_source("inline()")}));
  EXPECT_EQ(sources("/not-a-page.html"), (std::vector<std::string>{app, lib}));
}

TEST_F(SmallTable, AnswersAbsentForAStreamThatDoesNotDecode) {
  // Swaps streams in a copy of the entries while keeping the keys and the index, so lookups still
  // find their slots but decoding fails; garbage and truncated must outlive the table because the
  // spans point into them.
  std::vector<StoredAsset> files = view_.files;
  const std::vector<uint8_t> garbage = {0xff, 0xff, 0xff, 0xff};
  std::vector<uint8_t> truncated;
  for (StoredAsset& file : files) {
    if (file.key == "/favicon.svg") file.stored = garbage;
    if (file.key == "/assets/app-x1.js") {
      truncated.assign(file.stored.begin(), file.stored.end() - 1);
      file.stored = truncated;
    }
  }
  EmbeddedAssetData data = view_.data;
  data.files = files;
  const EmbeddedAssetTable table(data);
  EXPECT_FALSE(table.lookup_asset("/favicon.svg").has_value());
  EXPECT_FALSE(table.lookup_asset("/assets/app-x1.js").has_value());
  EXPECT_TRUE(table.lookup_asset("/assets/lib-y2.js").has_value());
}

TEST(EmbeddedAssetTable, AnEmptyTableFindsNothing) {
  // A default data object has an index with no pairs, so candidate_slot answers nothing and no
  // entry is ever indexed.
  const EmbeddedAssetTable table(EmbeddedAssetData{});
  EXPECT_FALSE(table.lookup_asset("/index.html").has_value());
  EXPECT_TRUE(table.list_assets().empty());
  EXPECT_TRUE(table.page_csp_hashes("/index.html").empty());
}

}  // namespace
}  // namespace tavrin
