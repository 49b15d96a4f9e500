/*
 * Checks the candidate order and when each candidate is dropped, the choice between existing and
 * missing candidates using real files in the test data directory, and the diagnostic helpers'
 * escaping and lossy name decoding.
 */
#include "supervision/backend_executable.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/test_data_dir.h"

namespace tavrin {
namespace {

using std::filesystem::path;

TEST(BackendCandidatesTest, OrderAndOmissions) {
  EXPECT_EQ(backend_candidates(path("/opt/tavrin"), std::string("/app"), path("/opt/tavrin/tavrin")),
            (std::vector<path>{"/opt/tavrin/backend/tavrin-backend", "/app/usr/lib/Tavrin/backend/tavrin-backend",
                               "/opt/tavrin/../lib/Tavrin/backend/tavrin-backend"}));
  // An empty APPDIR is used as it is: a relative path.
  EXPECT_EQ(backend_candidates(std::nullopt, std::string(""), std::nullopt),
            (std::vector<path>{"usr/lib/Tavrin/backend/tavrin-backend"}));
  // No resource dir is given, the APPDIR is not valid UTF-8 and "tavrin" has no parent, so every
  // candidate drops out.
  EXPECT_EQ(backend_candidates(std::nullopt, std::string("/bad\xFF"), path("tavrin")), (std::vector<path>{}));
  EXPECT_EQ(choose_backend_executable({}), path("tavrin-backend"));
}

TEST(BackendCandidatesTest, FirstExistingCandidateWinsElseTheFirst) {
  testing::clear_test_data_dir();
  auto root = testing::test_data_dir();
  auto appdir = root / "appdir";
  std::filesystem::create_directories(appdir / "usr/lib/Tavrin/backend");
  std::ofstream(appdir / "usr/lib/Tavrin/backend/tavrin-backend") << "";
  auto candidates = backend_candidates(root / "resources", appdir.string(), root / "bin" / "tavrin");
  // Only the APPDIR candidate exists, so it wins over the resource-dir path listed before it.
  EXPECT_EQ(choose_backend_executable(candidates), appdir / "usr/lib/Tavrin/backend/tavrin-backend");
  std::filesystem::remove_all(appdir);
  // With nothing left on disk, the first candidate comes back even though it is missing.
  EXPECT_EQ(choose_backend_executable(candidates), root / "resources/backend/tavrin-backend");
}

TEST(BackendCandidatesTest, NameListsForTheMissingBinaryDiagnostic) {
  EXPECT_EQ(format_name_list({}), "[]");
  EXPECT_EQ(format_name_list({"a", "b \"q\" \\ \n\x01"}), R"(["a", "b \"q\" \\ \n\u{1}"])");

  testing::clear_test_data_dir();
  auto folder = testing::test_data_dir() / "listing";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "one") << "";
  // A name holding byte 0xFF is not UTF-8, and it is expected back with U+FFFD's bytes EF BF BD.
  std::ofstream(folder / "bad\xFF") << "";
  std::string error;
  auto names = list_dir_names(folder, error);
  ASSERT_TRUE(names);
  // Directory order is unspecified, so the names are sorted before comparing.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"bad\xEF\xBF\xBD", "one"}));
  EXPECT_FALSE(list_dir_names(folder / "missing", error));
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace tavrin
