/*
 * Builds the name-keyed command table and runs a call through extraction, guard and body, sending
 * the body's answer to the call's responder. Any error along the way rejects the call with its
 * text. Main entries run inline in dispatch; task entries run as a runtime task that holds copies
 * of the entry and the call.
 */
#include "commands/command_table.h"

#include <iterator>
#include <string>

#include "state/app_state.h"
#include "state/origin_guards.h"
#include "webframe/panic.h"

namespace tavrin {
namespace {

webframe::Status check_guard(CommandGuard guard, const webframe::Invocation& call) {
  if (guard == CommandGuard::None) return {};
  // The guards' one injected state; looked up like any other.
  const ManagedOrigin* origin = TRY(command_state<ManagedOrigin>(call));
  // A Managed guard takes its error from ensure_managed_origin; a Trusted guard answers the fixed
  // unmanaged-origin text when is_trusted_origin refuses.
  if (guard == CommandGuard::Managed) return ensure_managed_origin(call, *origin);
  if (!is_trusted_origin(call, *origin)) return webframe::Error(std::string(kUnmanagedOrigin));
  return {};
}

webframe::Status run_command(const Command& command, const webframe::Invocation& call) {
  // Extraction comes before the guard, so a missing argument or state is reported even to a page
  // the guard would refuse.
  PreparedCall body = TRY(command.prepare(call));
  TRY(check_guard(command.guard, call));
  webframe::Answer answer = TRY(body());
  call.responder().answer(std::move(answer));
  return {};
}

void run_and_answer(const Command& command, const webframe::Invocation& call) {
  webframe::Status status = run_command(command, call);
  if (status.is_error()) call.reject(status.error().message());
}

}  // namespace

CommandTable::CommandTable(std::vector<Command> commands) {
  for (auto& command : commands) {
    std::string name = command.name;
    // The name is copied before the entry is moved, so the panic message can still use it.
    if (!commands_.emplace(name, std::move(command)).second) webframe::panic("command " + name + " is defined twice");
  }
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

bool CommandTable::dispatch(const webframe::Invocation& call) const {
  const Command* command = find(call.command());
  if (!command) return false;
  if (command->thread == CommandThread::Main) {
    run_and_answer(*command, call);
  } else {
    // The task keeps its own copy of the entry: it may outlive this table.
    call.app().runtime().spawn([command = *command, call] { run_and_answer(command, call); });
  }
  return true;
}

void append_commands(std::vector<Command>& commands, std::vector<Command> group) {
  commands.insert(commands.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
}

}  // namespace tavrin
