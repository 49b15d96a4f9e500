// The host's commands as a table: each entry names the command, the thread it
// runs on, its origin guard and its body. Command groups (state, desktop,
// update, integration) each define their entries in their own unit; the
// dispatcher (command_dispatch.h) joins them into one table.
//
// Handling one call of an entry, always in this order:
//   1. extraction: the JSON arguments and the states the body needs; a
//      failure answers the bridge's own error text (naming the key and the
//      command) before the guard runs;
//   2. the guard: a failure answers "unmanaged webview origin";
//   3. the body, whose reply answers the call.
// A "main" entry runs all three on the main thread before the dispatcher
// returns; a "task" entry runs them as a task of the asynchronous runtime.
//
//   make_command("read_document_file", CommandThread::Task, CommandGuard::Managed,
//                [](const Invocation& call) { return webframe::string_arg(call, "path"); },
//                [](const Invocation& call, const std::string& path) -> CommandReply { ... });
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "webframe/invocation.h"
#include "webframe/state_registry.h"
#include "webframe/status.h"

namespace tavrin {

enum class CommandThread {
  Main,  // answered on the main thread inside the dispatcher; must not block
  Task,  // a task of the asynchronous runtime; blocking work goes through run_blocking
};

enum class CommandGuard {
  Managed,  // the calling page is on the managed origin (ensure_managed_origin)
  Trusted,  // managed origin, or the asset origin while the boot window is open
  None,     // any page of the window
};

// What a body answers: a JSON value (`Answer::json`), raw bytes
// (`Answer::binary`) or an error text.
using CommandReply = webframe::ErrorOr<webframe::Answer>;

// A call whose arguments were extracted, bound to the body.
using PreparedCall = std::function<CommandReply()>;

struct Command {
  std::string name;
  CommandThread thread = CommandThread::Main;
  CommandGuard guard = CommandGuard::Managed;
  // Extraction (step 1), answering the body bound to what it extracted.
  std::function<webframe::ErrorOr<PreparedCall>(const webframe::Invocation&)> prepare;
};

// An entry whose body takes what `extract` gives:
//   extract: (const Invocation&) -> ErrorOr<Args>
//   body:    (const Invocation&, const Args&) -> CommandReply
template <typename Extract, typename Body>
Command make_command(std::string name, CommandThread thread, CommandGuard guard, Extract extract, Body body) {
  auto prepare = [extract = std::move(extract),
                  body = std::move(body)](const webframe::Invocation& call) -> webframe::ErrorOr<PreparedCall> {
    auto args = extract(call);
    if (args.is_error()) return args.release_error();
    return PreparedCall([body, call, args = args.release_value()] { return body(call, args); });
  };
  return Command{std::move(name), thread, guard, std::move(prepare)};
}

// An entry that extracts nothing: body: (const Invocation&) -> CommandReply.
template <typename Body>
Command make_command(std::string name, CommandThread thread, CommandGuard guard, Body body) {
  auto prepare = [body = std::move(body)](const webframe::Invocation& call) -> webframe::ErrorOr<PreparedCall> {
    return PreparedCall([body, call] { return body(call); });
  };
  return Command{std::move(name), thread, guard, std::move(prepare)};
}

// Adds `group` to the end of `commands`, in its order.
void append_commands(std::vector<Command>& commands, std::vector<Command> group);

// The state of type T for an extraction step; the error names the type when
// the application has none registered.
template <typename T>
webframe::ErrorOr<T*> command_state(const webframe::Invocation& call) {
  if (T* state = call.app().template try_state<T>()) return state;
  return webframe::Error("no state of type " + webframe::StateRegistry::type_name(typeid(T)) + " is managed");
}

class CommandTable {
 public:
  // Panics when two entries share a name (a programming error).
  explicit CommandTable(std::vector<Command> commands);

  // The entry whose name equals `name` byte for byte, or null.
  const Command* find(std::string_view name) const;

  // Runs the call when an entry has its name and answers true; answers false
  // (the bridge then answers "Command <name> not found") otherwise. Main
  // thread.
  bool dispatch(const webframe::Invocation& call) const;

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace tavrin
