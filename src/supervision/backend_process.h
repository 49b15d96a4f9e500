// The handle of the running backend, kept in `SidecarChild`: the process and
// the readers of its output.
//
// Whoever takes the handle out of `SidecarChild` owns the end of the process:
// the exit watcher when the backend ended by itself, `kill_backend` when the
// host stops it. Once the host has stopped the backend it never starts one
// again, so `kill_backend` leaves a retired handle behind: a launcher that
// finds it must not start (or must at once stop) a backend.
//
// A backend counts as reaped only once its output readers are finished, so
// whatever it wrote before it ended is in `sidecar-stdout.log` and
// `sidecar-stderr.log` by then (and a host that ends right after loses none
// of it), and no reader outlives the backend it served.
#pragma once

#include <chrono>
#include <memory>

#include "supervision/child_process.h"
#include "supervision/pipe_readers.h"

namespace tavrin {

// How long the readers of an ended backend wait for its output streams to
// end: a process it started that left its process group may hold them open.
inline constexpr std::chrono::milliseconds kOutputEndWait{1000};

class BackendProcess {
 public:
  // `readers`, when given, are those of the child's output.
  static std::shared_ptr<BackendProcess> running(std::unique_ptr<ChildProcess> child,
                                                 std::unique_ptr<PipeReaders> readers = nullptr);
  // The handle `kill_backend` leaves: supervision is over.
  static std::shared_ptr<BackendProcess> retired();

  // The process; null for a retired handle.
  ChildProcess* child() const { return child_.get(); }
  bool is_retired() const { return !child_; }

  // Ends the backend and its process group (`stop_child` with `grace`),
  // then finishes its output readers; answers how the backend ended. Not for
  // a retired handle.
  webframe::ErrorOr<ExitStatus> stop(std::chrono::milliseconds grace);
  // Reaps a backend that has ended by itself, then finishes its output
  // readers; answers how it ended. Not for a retired handle.
  webframe::ErrorOr<ExitStatus> reap();

 private:
  BackendProcess(std::unique_ptr<ChildProcess> child, std::unique_ptr<PipeReaders> readers)
      : child_(std::move(child)), readers_(std::move(readers)) {}
  void finish_readers();

  std::unique_ptr<ChildProcess> child_;
  std::unique_ptr<PipeReaders> readers_;
};

}  // namespace tavrin
