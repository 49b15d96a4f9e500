// Small desktop services for the page: the clipboard, a yes/no confirmation,
// approved external links, the data and log folders in the file manager, and
// restarting the application.
#pragma once

#include <vector>

#include "commands/command_table.h"

namespace tavrin {

// The exit code a restart's exit request carries (not the process's status).
inline constexpr int kRestartExitCode = 2147483647;

std::vector<Command> service_commands();

}  // namespace tavrin
