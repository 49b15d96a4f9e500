/*
 * MapAssets is an in-memory AssetProvider. Its page hashes are the global list followed by those
 * recorded for the exact key. Against it the tests check candidate keys for a range of URLs, which
 * candidate is served, and how the policy is rewritten for pages. Content-Type mapping is checked
 * on its own.
 */
#include "asset_server.h"

#include <gtest/gtest.h>

#include <map>

namespace webframe::detail {
namespace {

class MapAssets : public AssetProvider {
 public:
  // std::less<> lets find take the string_view key without building a std::string.
  std::map<std::string, std::string, std::less<>> files;
  std::map<std::string, std::vector<CspSourceHash>, std::less<>> page_hashes;
  std::vector<CspSourceHash> global_hashes;

  void prepare_assets() override {}
  std::optional<std::vector<uint8_t>> lookup_asset(std::string_view key) const override {
    auto it = files.find(key);
    if (it == files.end()) return std::nullopt;
    return std::vector<uint8_t>(it->second.begin(), it->second.end());
  }
  std::vector<AssetEntry> list_assets() const override { return {}; }
  // Global hashes come first, which fixes the order expected in the docs page's policy.
  std::vector<CspSourceHash> page_csp_hashes(std::string_view key) const override {
    auto hashes = global_hashes;
    if (auto it = page_hashes.find(key); it != page_hashes.end())
      hashes.insert(hashes.end(), it->second.begin(), it->second.end());
    return hashes;
  }
};

TEST(AssetServerTest, CandidateKeys) {
  struct Row {
    const char* url;
    std::vector<std::string> keys;
  } rows[] = {
      {"app://localhost/", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
      {"app://localhost", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
      {"app://localhost/index.html?x=1#y", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
      {"app://localhost/favicon.svg/", {"/favicon.svg", "/favicon.svg.html", "/favicon.svg/index.html", "/index.html"}},
      {"app://localhost/%66avicon.svg", {"/favicon.svg", "/favicon.svg.html", "/favicon.svg/index.html", "/index.html"}},
      {"app://localhost/a//b/./c", {"/a/b/c", "/a/b/c.html", "/a/b/c/index.html", "/index.html"}},
      {"app://localhost/docs", {"/docs", "/docs.html", "/docs/index.html", "/index.html"}},
      {"app://localhost/%ff", {"/\uFFFD", "/\uFFFD.html", "/\uFFFD/index.html", "/index.html"}},
  };
  // SCOPED_TRACE tags each failure with the URL of the row that produced it.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(asset_key_candidates(row.url), row.keys);
  }
}

TEST(AssetServerTest, ServesFirstCandidateWithPolicyOnPages) {
  MapAssets assets;
  assets.files = {{"/index.html", "<boot>"}, {"/favicon.svg", "<svg/>"}, {"/docs/index.html", "<docs>"},
                  {"/assets/a-1.js", "js"}};
  assets.global_hashes = {{CspSourceHash::Kind::Script, "'sha256-A='"}};
  assets.page_hashes["/docs/index.html"] = {{CspSourceHash::Kind::Style, "'sha256-S='"}};
  const std::optional<std::string> csp = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'";

  // The root resolves to its first candidate. The script hash lands in script-src, and style-src
  // is unchanged because the root page has no style hashes.
  auto root = serve_asset(assets, "app://localhost/", csp);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->key, "/index.html");
  EXPECT_EQ(root->mime_type, "text/html");
  EXPECT_EQ(root->content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-A='; style-src 'self' 'unsafe-inline'");

  // "docs/" loses its slash, and "/docs" and "/docs.html" are missing. "/docs/index.html" is found
  // and gets the global script hash plus its own style hash.
  auto docs = serve_asset(assets, "app://localhost/docs/", csp);
  EXPECT_EQ(docs->key, "/docs/index.html");
  EXPECT_EQ(docs->content_security_policy,
            "default-src 'self'; script-src 'self' 'sha256-A='; style-src 'self' 'unsafe-inline' 'sha256-S='");

  auto icon = serve_asset(assets, "app://localhost/favicon.svg", csp);
  EXPECT_EQ(icon->mime_type, "image/svg+xml");
  // An SVG key does not end in ".html", so no policy is attached.
  EXPECT_FALSE(icon->content_security_policy);

  // A missing script is answered with the boot page, as a page.
  auto missing = serve_asset(assets, "app://localhost/assets/missing-2.js", csp);
  EXPECT_EQ(missing->key, "/index.html");
  EXPECT_TRUE(missing->content_security_policy);

  MapAssets empty;
  // With no candidate present, not even "/index.html", nothing is served.
  EXPECT_FALSE(serve_asset(empty, "app://localhost/", csp));
}

TEST(AssetServerTest, PolicyWithoutTheDirectivesStaysAsItIs) {
  std::vector<CspSourceHash> hashes = {{CspSourceHash::Kind::Script, "'sha256-A='"}};
  // Neither script-src nor style-src is present, so the script hash is never added.
  EXPECT_EQ(csp_with_hashes("default-src 'self'; img-src data:", hashes), "default-src 'self'; img-src data:");
}

TEST(AssetServerTest, MimeTypes) {
  EXPECT_EQ(mime_type_for("/a/b.JS"), "text/javascript");
  EXPECT_EQ(mime_type_for("/a/b.css"), "text/css");
  EXPECT_EQ(mime_type_for("/x.png"), "image/png");
  // The dot belongs to a directory name, not to the file.
  EXPECT_EQ(mime_type_for("/a.b/c"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/none"), "application/octet-stream");
}

}  // namespace
}  // namespace webframe::detail
