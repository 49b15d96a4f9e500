/*
 * Joins the state, desktop, update and integration command groups, in that order, into one table
 * on first use and sends each invocation through it; the table then lasts for the rest of the
 * program.
 */
#include "startup/command_dispatch.h"

#include <vector>

#include "commands/state_commands.h"
#include "desktop_commands/desktop_commands.h"
#include "integration_broker/integration_commands.h"
#include "updates/update_commands.h"

namespace tavrin {

const CommandTable& host_command_table() {
  // A function-local static, so the lambda runs once, on the first call, and that initialisation
  // is thread-safe in C++.
  static const CommandTable table = [] {
    std::vector<Command> commands;
    append_commands(commands, state_commands());
    append_commands(commands, desktop_commands());
    append_commands(commands, update_commands());
    append_commands(commands, integration_commands());
    return CommandTable(std::move(commands));
  }();
  return table;
}

bool dispatch_command(const webframe::Invocation& call) { return host_command_table().dispatch(call); }

}  // namespace tavrin
