// The broker tests' entry: host_log and the discovery file write under the
// data directory, which is resolved once per process, so every test process
// gets a fresh one of its own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-broker-test-XXXXXX").string();
  char* dir = ::mkdtemp(pattern.data());
  if (!dir) return 2;
  ::setenv("TAVRIN_DATA_DIR", dir, 1);
  testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}
