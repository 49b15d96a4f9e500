/*
 * Runs commands through popen, reading all of their standard output, and treats any abnormal or
 * non-zero exit as failure.
 */
#include "testing/shell_command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace tavrin::testing {

std::optional<std::string> shell(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string output;
  std::array<char, 4096> buffer;
  while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  int status = ::pclose(pipe);
  // A signal death or non-zero exit gives nothing, so installed() is false when "command -v" finds
  // no program.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

bool installed(const char* program) { return shell(std::string("command -v ") + program).has_value(); }

}  // namespace tavrin::testing
