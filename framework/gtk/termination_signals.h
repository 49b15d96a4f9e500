// The signals that end a process from outside: SIGTERM (log-out, shutdown,
// `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal closed).
// They reach the main loop as a call there; nothing runs inside the signal
// handler. The first one is handed on, and from then on all three have their
// default action again, so a second one ends the process at once, even while
// the main thread is busy with the exit the first one asked for.
#pragma once

#include <functional>

namespace webframe::gtk {

// Hands the first termination signal to `on_signal` on the thread that runs
// the default main context. Call once, before the loop runs.
void watch_termination_signals(std::function<void(int signal)> on_signal);

// Gives the three signals their default action back (the process is ending
// anyway: a signal now ends it at once).
void restore_termination_signals();

}  // namespace webframe::gtk
