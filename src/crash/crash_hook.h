// The host's panic hook: every panic of the host, on any thread, passes
// through it once the hook is installed.
#pragma once

#include <functional>

#include "webframe/panic.h"

namespace tavrin {

// Records a host panic (writes its crash report when reporting is on).
using PanicRecorder = std::function<void(const webframe::PanicInfo&)>;

// Puts a hook in front of the current one: it calls `record`, then the
// previous hook (which reports the panic on standard error).
void install_crash_panic_hook(PanicRecorder record);

}  // namespace tavrin
