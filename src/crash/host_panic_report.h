// Crash reports of the host's own panics: the recorder that start-up puts in
// front of the previous panic hook.
//
//   options.record_panic = tavrin::write_host_panic_report;
#pragma once

#include "webframe/panic.h"

namespace tavrin {

// Writes the crash report of the panic `info` (when reporting is on): its
// location, thread and the stored application version, never its message.
// Runs on the panicking thread; never fails.
void write_host_panic_report(const webframe::PanicInfo& info);

}  // namespace tavrin
