// Whole-file reads and writes for the build tools.
#pragma once

#include <filesystem>
#include <string>

namespace tavrin::embed {

// The file's bytes; throws std::runtime_error naming the path when it cannot
// be read.
std::string read_file(const std::filesystem::path& path);

// Replaces the file with `contents` (through a temporary file, so that an
// interrupted build leaves no half-written source). Always writes: the build
// runs the tools only when an input changed, and an output left older than
// its inputs would make every later build run them again. Throws
// std::runtime_error naming the path when it cannot be written.
void write_file(const std::filesystem::path& path, const std::string& contents);

}  // namespace tavrin::embed
