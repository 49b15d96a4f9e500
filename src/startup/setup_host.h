// The set-up hook: starts the host's long-running work once the event loop
// is ready and the main window shows the boot page.
#pragma once

#include "supervision/launch_config.h"
#include "webframe/app_handle.h"
#include "webframe/status.h"

namespace tavrin {

// Starts the backend launcher with `config` and the white-window watcher,
// each on a plain thread of its own that is never joined. A thread that
// cannot start is fatal (a panic). Never fails otherwise. Main thread, once.
webframe::Status setup_host(const webframe::AppHandle& app, LaunchConfig config);

}  // namespace tavrin
