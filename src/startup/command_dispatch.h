// The host's single entry point for its own commands, installed as the
// application's command handler.
#pragma once

#include "commands/command_table.h"
#include "webframe/invocation.h"

namespace tavrin {

// Every host command: the command groups joined into one table, built on
// first use.
const CommandTable& host_command_table();

// Takes one call: true when its name (compared whole, byte for byte) is a
// host command, which then answers it, now or later; false otherwise, and
// the bridge answers "Command <name> not found". Main thread.
bool dispatch_command(const webframe::Invocation& call);

}  // namespace tavrin
