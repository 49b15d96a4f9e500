/*
 * Writes host log lines to stderr and to append-only files under the data directory's "logs"
 * folder. host_log sends one message to both. append_log_line_in creates the folder and rotates a
 * file that has grown past kLogRotateBytes to a ".1" sibling. It then appends the line with a
 * single write. Every file-system failure is ignored, so logging never reports an error.
 */
#include "host_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "data_dir.h"

namespace tavrin {

std::filesystem::path logs_dir() { return data_dir() / "logs"; }

void stderr_line(std::string_view message) {
  // One write per line, so lines from different threads do not interleave.
  std::string line;
  // Builds prefix, message and newline in one buffer so a single fwrite emits the whole line.
  line.reserve(kLogPrefix.size() + message.size() + 1);
  line.append(kLogPrefix).append(message).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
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
  std::filesystem::create_directories(logs_dir, ignored);
  std::filesystem::path target = logs_dir / file_name;
  std::error_code size_error;
  uintmax_t size = std::filesystem::file_size(target, size_error);
  // A file that does not exist yet reports a size error and is simply created below. The rename
  // replaces any earlier ".1", so at most one old generation is kept.
  if (!size_error && size > kLogRotateBytes) {
    std::filesystem::path previous = target;
    previous += ".1";
    std::filesystem::rename(target, previous, ignored);
  }
  // O_APPEND places each write at the current end, and mode 0600 leaves a new file readable only
  // by its owner.
  int fd = ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string data(line);
  data.push_back('\n');
  ssize_t written = ::write(fd, data.data(), data.size());
  (void)written;
  ::close(fd);
}

}  // namespace tavrin
