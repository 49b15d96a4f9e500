/*
 * Chains the recorder in front of whatever hook is installed, so installing twice runs both
 * recorders, the newest first, before the original hook.
 */
#include "crash/crash_hook.h"

namespace tavrin {

void install_crash_panic_hook(PanicRecorder record) {
  webframe::PanicHook previous = webframe::take_panic_hook();
  webframe::set_panic_hook([record = std::move(record), previous = std::move(previous)](const webframe::PanicInfo& info) {
    // An empty recorder or an empty previous hook is skipped rather than called.
    if (record) record(info);
    if (previous) previous(info);
  });
}

}  // namespace tavrin
