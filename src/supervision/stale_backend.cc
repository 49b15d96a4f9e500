/*
 * Reads a pid file as UTF-8 text, parses the process id, and force-kills that process only if its
 * executable name contains the backend's name. After any successful read the file is deleted. Each
 * decision is noted on standard error.
 */
#include "supervision/stale_backend.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/file_descriptor.h"
#include "base/unicode_whitespace.h"
#include "base/utf8.h"
#include "storage/host_log.h"
#include "supervision/backend_executable.h"
#include "supervision/child_process.h"

namespace tavrin {
namespace {

// Retries interrupted reads and answers nothing on open or read errors or invalid UTF-8, so
// clear_stale_backend leaves such a file untouched.
std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Whether the system names process `pid`'s executable as a tavrin backend
// (ignoring case; a replaced executable shows as "tavrin-backend (deleted)").
bool is_tavrin_backend(uint32_t pid) {
  // Any error describing the process, such as a process that no longer exists, counts as not a
  // backend.
  auto description = describe_process(pid);
  if (description.is_error()) return false;
  // Only the file name is lowercased and searched, so a suffix such as " (deleted)" still matches.
  std::string text = std::filesystem::path(description.release_value()).filename().string();
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find(kBackendExecutableName) != std::string::npos;
}

}  // namespace

std::optional<uint32_t> parse_backend_pid(std::string_view text) {
  std::string digits = std::string(trim_unicode_whitespace(text));
  // Only one '+' is dropped, so "++1" leaves a '+' that the digit check refuses.
  if (!digits.empty() && digits.front() == '+') digits.erase(0, 1);
  if (digits.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    // The check runs after each digit, and value * 10 + 9 fits in 64 bits while value is at most
    // UINT32_MAX. For example, "4294967296" fails on its last digit.
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

void clear_stale_backend(const std::filesystem::path& pid_file, std::chrono::milliseconds pause) {
  auto text = read_text_file(pid_file);
  if (!text) return;
  if (auto pid = parse_backend_pid(*text)) {
    const std::string id = std::to_string(*pid);
    // Only a process whose name matches is killed; any other id just gets a message.
    if (!is_tavrin_backend(*pid)) {
      stderr_line("Stale PID " + id + " is not a tavrin backend — not killing");
    } else {
      stderr_line("Killing stale backend PID " + id);
      (void)force_kill_process(*pid);
      // Gives the killed process time to go before the caller carries on.
      std::this_thread::sleep_for(pause);
    }
  }
  // Deletion also runs when the text held no valid id, and its errors are ignored.
  std::error_code ignored;
  std::filesystem::remove(pid_file, ignored);
}

}  // namespace tavrin
