/*
 * Pins the matcher and grant rules with tables: glob case-sensitivity and backtracking, which
 * loopback URLs one any-port pattern admits, which pattern texts parse refuses, and that a denied
 * entry outweighs an allowed one.
 */
#include "webframe/access_grant.h"

#include <gtest/gtest.h>

namespace webframe {
namespace {

TEST(GlobTest, Table) {
  struct Row {
    const char* pattern;
    const char* text;
    bool matches;
  } rows[] = {
      {"main", "main", true},   {"main", "Main", false}, {"main", "main2", false}, {"ma*", "main", true},
      {"*", "", true},          {"m?in", "main", true},  {"*a*n", "main", true},   {"*x", "main", false},
      {"a*b*c", "abxbc", true}, {"a*b*c", "abxb", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.text);
    EXPECT_EQ(glob_matches(row.pattern, row.text), row.matches);
  }
}

TEST(UrlPatternTest, LoopbackAnyPort) {
  auto pattern = UrlPattern::parse("http://127.0.0.1:*/*").value();
  struct Row {
    const char* url;
    bool matches;
  } rows[] = {
      {"http://127.0.0.1:4123/", true},       {"http://127.0.0.1:1/a/b?c#d", true}, {"http://127.0.0.1/", true},
      {"https://127.0.0.1:4123/", false},     {"http://localhost:4123/", false},   {"http://[::1]:4123/", false},
      {"http://127.0.0.10:4123/", false},     {"app://localhost/", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(pattern.matches(Url::parse(row.url).value()), row.matches);
  }
  EXPECT_EQ(pattern.source(), "http://127.0.0.1:*/*");
}

TEST(UrlPatternTest, RejectsMalformed) {
  // In turn: no "://" twice, an empty host, an empty port.
  for (const char* text : {"", "127.0.0.1:*/*", "http://", "http://host:/x"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(UrlPattern::parse(text).is_error());
  }
}

TEST(AccessGrantTest, DeniedEntriesWinOverAllowed) {
  AccessGrant grant;
  GrantEntry any_window;
  any_window.window_patterns = {"*"};
  GrantEntry only_main;
  only_main.window_patterns = {"main"};
  grant.allowed["plugin:x|y"] = {any_window};
  grant.denied["plugin:x|y"] = {only_main};
  PageOrigin local = PageOrigin::of("app://localhost/");
  // "main" matches both lists, so the denied entry wins; "other" matches only the allowed one.
  EXPECT_TRUE(grant.admit("plugin:x|y", "main", "main", local).empty());
  EXPECT_EQ(grant.admit("plugin:x|y", "other", "other", local).size(), 1u);
  // A framework-prefixed name is covered; an application command is not while
  // application_permissions is left off.
  EXPECT_TRUE(grant.covers("plugin:x|y"));
  EXPECT_FALSE(grant.covers("get_api_token"));
}

}  // namespace
}  // namespace webframe
