#include "crash/host_panic_report.h"

#include "base/unix_time.h"
#include "crash/app_version.h"
#include "crash/crash_queue.h"
#include "crash/crash_report.h"

namespace tavrin {

void write_host_panic_report(const webframe::PanicInfo& info) {
  // A failing report must not keep the panic from being reported.
  try {
    write_crash_report(host_panic_report(app_version(), info.file, info.line, info.thread_name, unix_now_secs()));
  } catch (...) {
  }
}

}  // namespace tavrin
