// The five commands that tell the page about the backend: its token and
// launch identity (managed origin only), and the boot page's signal, the
// readiness flag and the engine failure code (also from the boot page while
// the boot window is open). All run on the main thread and only read or set
// application state.
#pragma once

#include <vector>

#include "commands/command_table.h"

namespace tavrin {

// The host-log line of every boot signal.
inline constexpr const char* kFrontendBootedLine = "Frontend boot beacon received";

std::vector<Command> state_commands();

}  // namespace tavrin
