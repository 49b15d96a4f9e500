#include "webframe/url.h"

#include <gtest/gtest.h>

namespace webframe {
namespace {

TEST(UrlTest, ParsesLikeTheUrlStandard) {
  struct Row {
    const char* text;
    const char* scheme;
    const char* host;
    std::optional<uint16_t> port;
    const char* path;
  } rows[] = {
      {"http://127.0.0.1:4123/a?b#c", "http", "127.0.0.1", 4123, "/a"},
      {"HTTP://LocalHost:4123", "http", "localhost", 4123, "/"},
      {"http://127.0.0.1:80/", "http", "127.0.0.1", std::nullopt, "/"},
      {"https://example.com:443/x", "https", "example.com", std::nullopt, "/x"},
      {"app://localhost/index.html", "app", "localhost", std::nullopt, "/index.html"},
      {"http://[::1]:8080/", "http", "[::1]", 8080, "/"},
      {"mailto:someone@example.com", "mailto", "", std::nullopt, "someone@example.com"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto url = Url::parse(row.text);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url.value().scheme, row.scheme);
    EXPECT_EQ(url.value().host, row.host);
    EXPECT_EQ(url.value().port, row.port);
    EXPECT_EQ(url.value().path, row.path);
  }
}

TEST(UrlTest, RejectsRelativeAndMalformed) {
  for (const char* text : {"", "index.html", "/abs/path", "http://host:99999/"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Url::parse(text).is_error());
  }
}

TEST(UrlTest, AssetOrigin) {
  EXPECT_TRUE(is_asset_origin("app://localhost/index.html"));
  EXPECT_TRUE(is_asset_origin("APP://other/"));
  EXPECT_FALSE(is_asset_origin("http://localhost/index.html"));
  EXPECT_FALSE(is_asset_origin("index.html"));
  EXPECT_EQ(asset_url("index.html"), "app://localhost/index.html");
  EXPECT_EQ(asset_url("/a/b.js"), "app://localhost/a/b.js");
  EXPECT_EQ(asset_url("http://127.0.0.1:5/"), "http://127.0.0.1:5/");
}

}  // namespace
}  // namespace webframe
