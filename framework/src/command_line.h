// The process's own command line. Internal to the framework.
#pragma once

#include <string>
#include <vector>

namespace webframe::detail {

// The arguments this process was started with, the program first; empty when
// they cannot be read.
std::vector<std::string> own_command_line();

}  // namespace webframe::detail
