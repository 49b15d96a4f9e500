/*
 * Writes host log lines to standard error and appends them to files in logs under the data
 * directory, rotating a file once it has grown past kLogRotateBytes. host_log combines stderr_line
 * with append_log_line, which resolves logs_dir and hands over to append_log_line_in. Every file
 * system error there is swallowed.
 */
#include "storage/host_log.h"

#include <cstdio>
#include <string>

#include "base/owner_only_file.h"
#include "storage/data_dir.h"

namespace tavrin {

std::filesystem::path logs_dir() { return data_dir() / "logs"; }

void stderr_line(std::string_view message) {
  // One write per line, so lines from different threads do not interleave.
  std::string line;
  // Reserving the exact length means the three appends never reallocate.
  line.reserve(kLogPrefix.size() + message.size() + 1);
  line.append(kLogPrefix).append(message).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  // Flushing makes the line leave at once, even when standard error is buffered.
  std::fflush(stderr);
}

void host_log(std::string_view message) {
  stderr_line(message);
  append_log_line(kHostLogFileName, message);
}

void append_log_line(std::string_view file_name, std::string_view line) {
  append_log_line_in(logs_dir(), file_name, line);
}

void append_log_line_in(const std::filesystem::path& logs_dir, std::string_view file_name, std::string_view line) {
  std::error_code ignored;
  // A failure here is ignored; the write below then fails too and is discarded.
  std::filesystem::create_directories(logs_dir, ignored);
  std::filesystem::path target = logs_dir / file_name;
  std::error_code size_error;
  uintmax_t size = std::filesystem::file_size(target, size_error);
  // The test is strictly greater. A file of exactly 2,097,152 bytes is appended to, while one of
  // 2,097,153 bytes is first moved to ".1". A missing file sets size_error, so no rotation
  // happens.
  if (!size_error && size > kLogRotateBytes) {
    std::filesystem::path previous = target;
    previous += ".1";
    // The rename replaces any existing ".1" file. If the rename fails, the current file simply
    // keeps growing.
    std::filesystem::rename(target, previous, ignored);
  }
  std::string data(line);
  data.push_back('\n');
  (void)write_owner_only_file(target, data, {.mode = FileWrite::Mode::Append});
}

}  // namespace tavrin
