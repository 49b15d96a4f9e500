#include "host_panic_report.h"

#include "app_version.h"
#include "crash_queue.h"
#include "crash_report.h"
#include "unix_time.h"

namespace tavrin {

void write_host_panic_report(const webframe::PanicInfo& info) {
  // A failing report must not keep the panic from being reported.
  try {
    write_crash_report(host_panic_report(app_version(), info.file, info.line, info.thread_name, unix_now_secs()));
  } catch (...) {
  }
}

}  // namespace tavrin
