/*
 * Gives every test in the process one fresh temporary data directory. It is created during static
 * initialisation and exported as TAVRIN_DATA_DIR, so data_dir() resolves there when first called.
 * It is deleted with its contents at exit.
 */
#include "test_data_dir.h"

#include <cstdlib>
#include <string>

namespace tavrin::testing {
namespace {

struct DataDir {
  std::filesystem::path path;
  DataDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why the pattern's own buffer is passed;
    // failing to create the directory aborts the run.
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    ::setenv("TAVRIN_DATA_DIR", path.c_str(), 1);
  }
  ~DataDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Constructed during static initialisation, before any test runs.
DataDir& instance() {
  static DataDir dir;
  return dir;
}
// Forces construction at static-initialisation time instead of on first use.
[[maybe_unused]] const bool initialised = (instance(), true);

}  // namespace

const std::filesystem::path& test_data_dir() { return instance().path; }

// Empties the directory but keeps it, so TAVRIN_DATA_DIR stays valid between tests.
void clear_test_data_dir() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(test_data_dir(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace tavrin::testing
