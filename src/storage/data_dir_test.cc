/*
 * Table test of resolve_data_dir. Each row gives an environment map, an optional working directory
 * and the expected path. The loop serves the map through a lookup lambda, so no real environment
 * variable is read or changed. The rows cover absolute, relative, trimmed, blank, empty and
 * non-UTF-8 values of TAVRIN_DATA_DIR, and the HOME, USERPROFILE and "." fallbacks.
 */
#include "storage/data_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace tavrin {
namespace {

TEST(DataDirTest, ResolutionTable) {
  // A 0xff byte can never appear in valid UTF-8, so a value containing it is rejected and the next
  // source is used.
  const std::string invalid_utf8 = "/data\xff";
  struct Row {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::filesystem::path> cwd;
    std::filesystem::path expected;
  } rows[] = {
      {"variable absolute", {{"TAVRIN_DATA_DIR", "/srv/tavrin"}, {"HOME", "/home/u"}}, "/work", "/srv/tavrin"},
      {"variable trimmed", {{"TAVRIN_DATA_DIR", "  /srv/t d \t\n"}, {"HOME", "/home/u"}}, "/work", "/srv/t d"},
      {"variable trimmed of unicode space", {{"TAVRIN_DATA_DIR", "\u3000/srv/t\u00a0"}}, "/work", "/srv/t"},
      {"variable relative", {{"TAVRIN_DATA_DIR", "a/b"}, {"HOME", "/home/u"}}, "/work", "/work/a/b"},
      {"variable relative, no cwd", {{"TAVRIN_DATA_DIR", "a/b"}}, std::nullopt, "./a/b"},
      {"variable blank", {{"TAVRIN_DATA_DIR", " \t "}, {"HOME", "/home/u"}}, "/work", "/home/u/.tavrin"},
      {"variable empty", {{"TAVRIN_DATA_DIR", ""}, {"HOME", "/home/u"}}, "/work", "/home/u/.tavrin"},
      {"variable not unicode", {{"TAVRIN_DATA_DIR", invalid_utf8}, {"HOME", "/home/u"}}, "/work", "/home/u/.tavrin"},
      {"home wins over userprofile", {{"HOME", "/home/u"}, {"USERPROFILE", "/profile"}}, "/work", "/home/u/.tavrin"},
      {"userprofile", {{"USERPROFILE", "/profile"}}, "/work", "/profile/.tavrin"},
      {"home not unicode", {{"HOME", invalid_utf8}, {"USERPROFILE", "/profile"}}, "/work", "/profile/.tavrin"},
      {"nothing set", {}, "/work", "./.tavrin"},
  };
  for (const Row& row : rows) {
    // Labels any failing expectation with the row's name.
    SCOPED_TRACE(row.name);
    // Returns nullopt for names missing from the row, which the resolver treats as unset.
    auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = row.env.find(name);
      if (it == row.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(resolve_data_dir(env, row.cwd), row.expected);
  }
}

}  // namespace
}  // namespace tavrin
