// The host log: lines on standard error and in `logs/` under the data
// directory. Callable from every thread; never fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tavrin {

// Opens every line the host writes to standard error.
inline constexpr std::string_view kLogPrefix = "[tavrin] ";
// The host log's file in `logs`.
inline constexpr std::string_view kHostLogFileName = "host.log";
// A log file larger than this is rotated before the next append.
inline constexpr uintmax_t kLogRotateBytes = 2 * 1024 * 1024;

// Writes the prefix, `message` and a line feed to standard error, then
// appends `message` (no prefix, no time stamp) to the host log file.
void host_log(std::string_view message);

// Writes the prefix, `message` and a line feed to standard error only (the
// lifecycle notes that stay out of the log file).
void stderr_line(std::string_view message);

// Appends `line` and a line feed to `file_name` in `logs` under the data
// directory. Errors only mean the line is not stored.
void append_log_line(std::string_view file_name, std::string_view line);

// The same in the folder `logs_dir`, created when missing. A file larger than
// kLogRotateBytes is first renamed to its name followed by ".1", replacing
// the previous generation.
void append_log_line_in(const std::filesystem::path& logs_dir, std::string_view file_name, std::string_view line);

// The folder `logs` under the data directory.
std::filesystem::path logs_dir();

}  // namespace tavrin
