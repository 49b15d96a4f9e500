/*
 * Reads the process's arguments from /proc/self/cmdline, where each argument ends with a NUL byte,
 * and splits them there; an unreadable file gives empty text and so no arguments.
 */
#include "command_line.h"

#include <fstream>
#include <iterator>

namespace webframe::detail {

std::vector<std::string> own_command_line() {
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // For "a\0\0b\0" this yields "a", "" and "b": the final NUL ends the loop without adding an
  // empty argument, while an empty argument in between is kept.
  for (size_t start = 0; start < raw.size();) {
    size_t end = raw.find('\0', start);
    // A last argument without its terminating NUL still runs to the end of the text.
    if (end == std::string::npos) end = raw.size();
    args.emplace_back(raw.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace webframe::detail
