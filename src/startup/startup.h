// The host's process entry: protects the data directory, builds the
// application context, makes the run's tokens and runs the application.
#pragma once

#include <functional>
#include <memory>

#include "crash/crash_hook.h"
#include "storage/credential_store.h"
#include "webframe/context.h"

namespace tavrin {

// Exit code of a start refused because the data directory cannot be
// protected (a failure, so not 0).
inline constexpr int kRefusedExitCode = 1;
// The context thread's stack.
inline constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

struct StartupOptions {
  // Builds the application context; runs on its own thread with an 8 MiB
  // stack. A panic there ends the process with the panic exit code.
  std::function<webframe::AppContext()> build_context;
  // Opens the credential store that holds the integration setting.
  std::function<std::unique_ptr<CredentialStore>()> open_credential_store;
  // Writes the crash report of a host panic.
  PanicRecorder record_panic;
};

// Runs the start-up sequence on the calling (main) thread. Returns only when
// the start is refused (kRefusedExitCode, after the refusal line on standard
// error); otherwise the event loop owns the thread until the process ends.
int run(const StartupOptions& options);

// Builds the context on a thread with kContextThreadStack. Ends the process
// with the panic exit code when that thread cannot start or panics.
webframe::AppContext build_context_on_thread(const std::function<webframe::AppContext()>& build);

}  // namespace tavrin
