/*
 * Builds and ends backend handles: `running` owns a started child and, optionally, its output
 * readers, while `retired` owns neither. `stop` and `reap` first settle the child, then finish the
 * readers, so a status is answered only once the readers are done.
 */
#include "supervision/backend_process.h"

namespace tavrin {

std::shared_ptr<BackendProcess> BackendProcess::running(std::unique_ptr<ChildProcess> child,
                                                        std::unique_ptr<PipeReaders> readers) {
  return std::shared_ptr<BackendProcess>(new BackendProcess(std::move(child), std::move(readers)));
}

std::shared_ptr<BackendProcess> BackendProcess::retired() {
  return std::shared_ptr<BackendProcess>(new BackendProcess(nullptr, nullptr));
}

webframe::ErrorOr<ExitStatus> BackendProcess::stop(std::chrono::milliseconds grace) {
  auto status = stop_child(*child_, grace);
  finish_readers();
  return status;
}

webframe::ErrorOr<ExitStatus> BackendProcess::reap() {
  auto status = child_->wait();
  finish_readers();
  return status;
}

void BackendProcess::finish_readers() {
  if (readers_) readers_->finish(kOutputEndWait);
}

}  // namespace tavrin
