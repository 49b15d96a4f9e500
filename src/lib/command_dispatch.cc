/*
 * Builds the host's single command table once, by concatenating the state, desktop, update and
 * integration command groups in that order, and routes each webframe invocation to it. The table
 * is a function-local static, so its first use initialises it once even across threads.
 */
#include "command_dispatch.h"

#include <iterator>
#include <vector>

#include "desktop_commands.h"
#include "integration_commands.h"
#include "state_commands.h"
#include "update_commands.h"

namespace tavrin {
namespace {

// Moves the group's commands onto the end of the table, so group order decides table order.
void append(std::vector<Command>& table, std::vector<Command> group) {
  table.insert(table.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
}

}  // namespace

const CommandTable& host_command_table() {
  static const CommandTable table = [] {
    std::vector<Command> commands;
    append(commands, state_commands());
    append(commands, desktop_commands());
    append(commands, update_commands());
    append(commands, integration_commands());
    return CommandTable(std::move(commands));
  }();
  return table;
}

bool dispatch_command(const webframe::Invocation& call) { return host_command_table().dispatch(call); }

}  // namespace tavrin
