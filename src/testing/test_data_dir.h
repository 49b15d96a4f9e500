// A private data directory for each test process.
//
// The data directory is resolved once per process, so a test binary that
// links this gets TAVRIN_DATA_DIR pointed at a fresh temporary folder before
// anything can resolve it, and the folder removed when the process ends.
// CTest runs each test in a process of its own, so parallel tests never share
// a data directory. A death test's child shares its parent's.
#pragma once

#include <filesystem>

namespace tavrin::testing {

// The process's data directory (also what `data_dir()` answers).
const std::filesystem::path& test_data_dir();

// Empties the data directory (between tests in one process).
void clear_test_data_dir();

}  // namespace tavrin::testing
