#include "testing/test_data_dir.h"

#include <cstdlib>
#include <string>

namespace tavrin::testing {
namespace {

// Set for the processes a test process starts. A death test's child runs the
// test binary again and so finds its parent's folder here: it uses that one
// (where the parent can look after it) and leaves removing it to the parent.
constexpr const char* kParentDataDirVariable = "TAVRIN_TEST_PARENT_DATA_DIR";

struct DataDir {
  std::filesystem::path path;
  bool owned = true;
  DataDir() {
    if (const char* parent = std::getenv(kParentDataDirVariable)) {
      path = parent;
      owned = false;
    } else {
      std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-test-XXXXXX").string();
      if (!::mkdtemp(pattern.data())) std::abort();
      path = pattern;
      ::setenv(kParentDataDirVariable, path.c_str(), 1);
    }
    ::setenv("TAVRIN_DATA_DIR", path.c_str(), 1);
  }
  ~DataDir() {
    if (!owned) return;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Constructed during static initialisation, before any test runs.
DataDir& instance() {
  static DataDir dir;
  return dir;
}
[[maybe_unused]] const bool initialised = (instance(), true);

}  // namespace

const std::filesystem::path& test_data_dir() { return instance().path; }

void clear_test_data_dir() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(test_data_dir(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

}  // namespace tavrin::testing
