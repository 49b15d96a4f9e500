/*
 * Checks the order of sources in ResolveDataDir, the trimming of Unicode white space, and the
 * fallbacks for unset, blank or non-UTF-8 values.
 */
#include "core/data_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace devbackend {
namespace {

TEST(DataDirTest, ResolvesLikeTheHost) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // An all-white-space or non-UTF-8 TAVRIN_DATA_DIR falls through to HOME; with nothing set, the
  // result is ./.tavrin.
  const std::vector<Case> cases = {
      {{{"TAVRIN_DATA_DIR", "/srv/tavrin"}, {"HOME", "/home/u"}}, "/srv/tavrin"},
      {{{"TAVRIN_DATA_DIR", "  /srv/tavrin \t"}}, "/srv/tavrin"},
      {{{"TAVRIN_DATA_DIR", "\u3000/srv/t\u00a0"}}, "/srv/t"},
      {{{"TAVRIN_DATA_DIR", "\u3000\u00a0"}, {"HOME", "/home/u"}}, "/home/u/.tavrin"},
      {{{"TAVRIN_DATA_DIR", "data/here"}}, "/work/dir/data/here"},
      {{{"TAVRIN_DATA_DIR", "   "}, {"HOME", "/home/u"}}, "/home/u/.tavrin"},
      {{{"HOME", "/home/u"}, {"USERPROFILE", "/profile"}}, "/home/u/.tavrin"},
      {{{"USERPROFILE", "/profile"}}, "/profile/.tavrin"},
      {{}, "./.tavrin"},
      {{{"TAVRIN_DATA_DIR", "\xFF"}, {"HOME", "/home/u"}}, "/home/u/.tavrin"},
  };
  for (const Case& c : cases) {
    const auto getenv = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    // A fixed current directory makes the relative case give /work/dir/data/here. The environment
    // is printed because a failure carries no other case name.
    EXPECT_EQ(ResolveDataDir(getenv, "/work/dir").string(), c.expected)
        << testing::PrintToString(c.env);
  }
}

}  // namespace
}  // namespace devbackend
