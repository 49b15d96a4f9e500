/*
 * Checks Url::parse and the helpers built on it against tables of input text and the expected
 * parts. Each table row is parsed on its own. A row's text is attached to any failure report.
 * Where a row must fail, the test only checks that the result is an error.
 */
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
    // Adds the row's input text to every failure report inside this iteration, so a failing row
    // can be told apart from the others in the loop.
    SCOPED_TRACE(row.text);
    auto url = Url::parse(row.text);
    // ASSERT ends the whole test on a parse error, so value() below is never read from an error
    // result.
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url.value().scheme, row.scheme);
    EXPECT_EQ(url.value().host, row.host);
    EXPECT_EQ(url.value().port, row.port);
    EXPECT_EQ(url.value().path, row.path);
  }
}

// Cases where RFC 3986 parsers read a URL differently from browser engines.
TEST(UrlTest, FollowsTheUrlStandardWhereOtherParsersDiffer) {
  struct Row {
    const char* text;
    const char* scheme;
    const char* host;
    const char* path;
    // Rows that list only four fields expect no query and no fragment at all; an empty query would
    // not compare equal to nullopt.
    std::optional<std::string> query = std::nullopt;
    std::optional<std::string> fragment = std::nullopt;
  } rows[] = {
      {"https://approved.example\\@evil.example/", "https", "approved.example", "/@evil.example/"},
      {"  https://EXAMPLE.com/a \t", "https", "example.com", "/a"},
      {"ht\ttps://exa\nmple.com/\r", "https", "example.com", "/"},
      {"https:example.com", "https", "example.com", "/"},
      {"https:///\\example.com/x", "https", "example.com", "/x"},
      {"https://ex%41mple.com/", "https", "example.com", "/"},
      {"https://\xEF\xBD\x85\xEF\xBD\x98" "ample.com/", "https", "example.com", "/"},
      {"https://b\xC3\xBC" "cher.de/", "https", "xn--bcher-kva.de", "/"},
      {"https://example.com./", "https", "example.com.", "/"},
      {"http://0x7f.1/", "http", "127.0.0.1", "/"},
      {"http://0300.0250.1.1/", "http", "192.168.1.1", "/"},
      {"http://4294967295/", "http", "255.255.255.255", "/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http", "[::1]", "/"},
      {"http://[1:0:0:2::3:0]/", "http", "[1::2:0:0:3:0]", "/"},
      {"http://[::ffff:192.168.0.1]/", "http", "[::ffff:c0a8:1]", "/"},
      {"http://user:pw@127.0.0.1:4123/", "http", "127.0.0.1", "/"},
      {"http://@example.com", "http", "example.com", "/"},
      {"http://example.com/a/./b/../c", "http", "example.com", "/a/c"},
      {"http://example.com/a/%2e%2E/x", "http", "example.com", "/x"},
      {"http://example.com/a b?c d'#e f", "http", "example.com", "/a%20b", "c%20d%27", "e%20f"},
      {"foo://x/p?'", "foo", "x", "/p", "'"},
      {"app://LocalHost/x", "app", "LocalHost", "/x"},
      {"sc://\xC3\xB1/", "sc", "%C3%B1", "/"},
      {"mailto:Support@Example.com?subject=x#f", "mailto", "", "Support@Example.com", "subject=x", "f"},
      {"javascript:alert(1)", "javascript", "", "alert(1)"},
      {"file:///home/u/a.pdf", "file", "", "/home/u/a.pdf"},
      {"file://localhost/etc", "file", "", "/etc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto url = Url::parse(row.text);
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url.value().scheme, row.scheme);
    EXPECT_EQ(url.value().host, row.host);
    EXPECT_EQ(url.value().path, row.path);
    EXPECT_EQ(url.value().query, row.query);
    EXPECT_EQ(url.value().fragment, row.fragment);
  }
  // A port written with a leading zero still reads as 80, the http default, so it is dropped. An
  // empty port after the colon is also absent.
  EXPECT_EQ(Url::parse("http://example.com:080/").value().port, std::nullopt);
  EXPECT_EQ(Url::parse("http://example.com:/").value().port, std::nullopt);
  // The colon inside the "a:b" user info must not be taken as the port separator; only the ":29"
  // after the host gives the port.
  EXPECT_EQ(Url::parse("http://a:b@c:29/d").value().port, 29);
}

TEST(UrlTest, RejectsRelativeAndMalformed) {
  // Relative references have no scheme, and "1http" is rejected because a scheme cannot start with
  // a digit. Port 99999 is beyond 16 bits and a hex port is not accepted. 4294967296 is one past
  // the 32-bit address range. In "0x100.1" a non-final part is 256, above 255. A bare "%" in a
  // host is also rejected.
  for (const char* text : {"", "index.html", "/abs/path", "//example.com/", "1http://x/", "http://host:99999/",
                           "http://host:0x50/", "https:", "http://user@/x", "https://a b.com/", "https://a%20b.com/",
                           "http://a<b/", "http://[::1/", "http://[1::2::3]/", "http://4294967296/",
                           "http://1.2.3.4.5/", "http://0x100.1/", "https://exa%mple.com/"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Url::parse(text).is_error());
  }
}

TEST(UrlTest, FileUrlToPath) {
  // The path is percent-decoded byte by byte, so %FF yields the raw byte 0xFF and not a
  // replacement character. A "localhost" host counts as an empty host.
  EXPECT_EQ(file_url_to_path("file:///home/u/a%20b.pdf"), std::filesystem::path("/home/u/a b.pdf"));
  EXPECT_EQ(file_url_to_path("file://localhost/tmp/x"), std::filesystem::path("/tmp/x"));
  EXPECT_EQ(file_url_to_path("file:///tmp/%FF"), std::filesystem::path("/tmp/\xFF"));
  // Any other host, any non-file scheme, and any text that fails to parse all give nullopt instead
  // of a path.
  EXPECT_EQ(file_url_to_path("file://server/share/x"), std::nullopt);
  EXPECT_EQ(file_url_to_path("https://example.com/x"), std::nullopt);
  EXPECT_EQ(file_url_to_path("not a url"), std::nullopt);
}

TEST(UrlTest, AssetOrigin) {
  // The scheme match ignores case, and any host counts.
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
