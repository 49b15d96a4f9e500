/*
 * Tests csp_sha256_source and build_asset_table against small frontends written into fresh
 * temporary folders. They check the keys and re-serialised pages, that each stored stream
 * decompresses to its contents, and the script-hash order and per-page inline hashes. They also
 * check that files added or removed show up in the host's lookups, that each stream's header
 * carries a 22-bit window, and that a missing folder is named in the error. view_table plus
 * EmbeddedAssetTable runs the host's own lookup code on a table built in memory.
 */
#include "asset_table_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "embedded_assets/brotli_stream.h"
#include "embedded_assets/embedded_asset_table.h"

namespace tavrin::embed {
namespace {

namespace fs = std::filesystem;

// A temporary folder that exists for one test and is deleted with everything in it when the object
// is destroyed.
class FrontendFolder {
 public:
  FrontendFolder() {
    // The process id and a per-process counter give each folder its own name, even for several
    // folders in one test.
    root_ = fs::temp_directory_path() /
            ("tavrin-embed-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    // Clears anything left under the same name by an earlier run before creating the folder.
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~FrontendFolder() { fs::remove_all(root_); }

  void write(const std::string& relative, const std::string& contents) {
    const fs::path path = root_ / relative;
    // Creates any missing parent folders, so nested paths such as "help/page.html" can be written
    // directly.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  const fs::path& path() const { return root_; }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

// Two pages (one with only an external script, one with an inline script), three scripts whose
// names differ in letter case, a stylesheet, and two non-HTML files.
void write_small_frontend(FrontendFolder& folder) {
  folder.write("index.html",
               "<!doctype html><html><head><script type=module crossorigin "
               "src=\"/assets/index-a1.js\"></script></head><body><div id=root></div></body></html>");
  folder.write("help/page.html", "<p>help</p><script>boot()</script>");
  folder.write("assets/index-a1.js", "console.log('index')");
  folder.write("assets/Vendor-b2.js", "export const v = 1;");
  folder.write("assets/chunk-c3.js", "export const c = 2;");
  folder.write("assets/index-d4.css", "body{margin:0}");
  folder.write("favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  folder.write("assets/logo.png", std::string("\x89PNG\r\n\x1a\n\0\0binary", 17));
}

std::map<std::string, std::string> contents_by_key(const BuiltAssetTable& table) {
  std::map<std::string, std::string> out;
  for (const BuiltFile& file : table.files) out[file.key] = std::string(file.contents.begin(), file.contents.end());
  return out;
}

TEST(CspSha256Source, FormatsTheDigestAsAHashSource) {
  // The expected value is the SHA-256 of empty input, in padded base64 and in the CSP source form.
  EXPECT_EQ(csp_sha256_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // "'sha256-" (8) + 44 base64 characters + "'" (1) = 53 for any input.
  EXPECT_EQ(csp_sha256_source("abc").size(), 53u);
}

TEST(BuildAssetTable, KeysEveryFileByItsPathAndReserialisesPages) {
  FrontendFolder folder;
  write_small_frontend(folder);
  const BuiltAssetTable table = build_asset_table(folder.path());

  const auto contents = contents_by_key(table);
  std::vector<std::string> keys;
  for (const auto& [key, _] : contents) keys.push_back(key);
  // std::map orders keys byte-wise, so "/assets/Vendor-b2.js" sorts before "/assets/chunk-c3.js"
  // because uppercase letters come first.
  EXPECT_EQ(keys, (std::vector<std::string>{"/assets/Vendor-b2.js", "/assets/chunk-c3.js",
                                            "/assets/index-a1.js", "/assets/index-d4.css",
                                            "/assets/logo.png", "/favicon.svg", "/help/page.html",
                                            "/index.html"}));
  EXPECT_EQ(contents.at("/assets/logo.png"), std::string("\x89PNG\r\n\x1a\n\0\0binary", 17));
  // The doctype is upper-cased and every attribute value is double-quoted; the bare crossorigin
  // becomes crossorigin="".
  EXPECT_EQ(contents.at("/index.html"),
            "<!DOCTYPE html><html><head><script type=\"module\" crossorigin=\"\" "
            "src=\"/assets/index-a1.js\"></script></head><body><div id=\"root\"></div></body></html>");
  for (const BuiltFile& file : table.files) {
    // Checks that each stored stream decompresses back to exactly the file's contents.
    EXPECT_EQ(brotli_decompress(file.stored), file.contents) << file.key;
  }
}

TEST(BuildAssetTable, HashesEachScriptOnceInCaseInsensitiveKeyOrder) {
  FrontendFolder folder;
  write_small_frontend(folder);
  const BuiltAssetTable table = build_asset_table(folder.path());

  std::vector<std::string> sources;
  for (const BuiltHash& hash : table.script_hashes) {
    EXPECT_EQ(hash.kind, CspHashKind::kScript);
    sources.push_back(hash.source);
  }
  // chunk-c3 < index-a1 < Vendor-b2 when letter case is ignored.
  EXPECT_EQ(sources, (std::vector<std::string>{csp_sha256_source("export const c = 2;"),
                                               csp_sha256_source("console.log('index')"),
                                               csp_sha256_source("export const v = 1;")}));

  std::map<std::string, std::vector<std::string>> page_hashes;
  for (const BuiltPage& page : table.pages) {
    for (const BuiltHash& hash : page.hashes) page_hashes[page.key].push_back(hash.source);
    // Creates an entry even for a page with no inline script, so index.html appears with an empty
    // list.
    page_hashes[page.key];
  }
  EXPECT_EQ(page_hashes, (std::map<std::string, std::vector<std::string>>{
                             {"/help/page.html", {csp_sha256_source("boot()")}},
                             {"/index.html", {}}}));
}

TEST(BuildAssetTable, FollowsFilesAddedAndRemoved) {
  FrontendFolder folder;
  write_small_frontend(folder);
  const BuiltAssetTable before = build_asset_table(folder.path());

  folder.write("assets/extra-e5.js", "export {}");
  const BuiltAssetTable added = build_asset_table(folder.path());
  EXPECT_EQ(added.files.size(), before.files.size() + 1);
  EXPECT_EQ(added.script_hashes.size(), before.script_hashes.size() + 1);
  const TableView added_view = view_table(added);
  // Runs the host's lookup on a view of the new table, so the added file must be reachable through
  // the rebuilt perfect hash.
  EXPECT_TRUE(EmbeddedAssetTable(added_view.data).lookup_asset("/assets/extra-e5.js").has_value());

  fs::remove(folder.path() / "favicon.svg");
  const BuiltAssetTable removed = build_asset_table(folder.path());
  EXPECT_EQ(removed.files.size(), added.files.size() - 1);
  const TableView removed_view = view_table(removed);
  EXPECT_FALSE(EmbeddedAssetTable(removed_view.data).lookup_asset("/favicon.svg").has_value());
}

TEST(BuildAssetTable, CompressesEveryFileWithA22BitWindow) {
  FrontendFolder folder;
  write_small_frontend(folder);
  for (const BuiltFile& file : build_asset_table(folder.path()).files) {
    // The stream header's first bits: 1, then 5 (22 = 17 + 5) in three bits.
    ASSERT_FALSE(file.stored.empty()) << file.key;
    // Brotli reads header bits from the low end: bit 0 set, then bits 1 to 3 hold 5, giving 1 + (5
    // << 1) = 0x0b in the low four bits.
    EXPECT_EQ(file.stored[0] & 0x0f, 0x0b) << file.key;
  }
}

TEST(BuildAssetTable, NamesAMissingFolder) {
  try {
    build_asset_table("/nonexistent/frontend/dist");
    FAIL() << "expected an error";
  } catch (const std::runtime_error& error) {
    // Only requires that the message contain the path; the rest of the wording is not checked.
    EXPECT_NE(std::string(error.what()).find("/nonexistent/frontend/dist"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrin::embed
