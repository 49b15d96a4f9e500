// Threads that each drain one output pipe of a child process, and their end.
//
// A reader runs its pump, which reads the pipe until the stream ends. The
// readers of a child are finished once the child has ended: its own ends of
// the pipes are closed then, but a process it started may hold them open
// (one that left its process group outlives the stop). So `finish` waits
// only so long for the streams to end, then has every reader take what its
// pipe holds and stop; either way nothing written before that is lost, and
// no reader is left running.
//
//   PipeReaders readers;
//   TRY(readers.start([](InputPipe& pipe) { pump_backend_stderr(pipe); }, child->take_stderr()));
//   ...the child ends...
//   readers.finish(std::chrono::seconds(1));
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "supervision/child_process.h"
#include "webframe/status.h"
#include "webframe/thread.h"

namespace tavrin {

// Not thread-safe: `start` and `finish` are called from one thread at a time
// (the backend's readers live under the `SidecarChild` lock).
class PipeReaders {
 public:
  using Pump = std::function<void(InputPipe&)>;

  PipeReaders() = default;
  PipeReaders(const PipeReaders&) = delete;
  PipeReaders& operator=(const PipeReaders&) = delete;
  // Finishes the readers without waiting for their streams to end.
  ~PipeReaders();

  // Starts a thread (plain, unnamed) that runs `pump` over `pipe`. The pipe
  // is closed once the reader is finished. Fails when the thread cannot be
  // started; `pipe` and `pump` are then let go of at once.
  webframe::Status start(Pump pump, std::unique_ptr<InputPipe> pipe);

  // Waits up to `wait` for every stream to end, then ends the others once
  // their pipes' present bytes are read, and returns when every pump has
  // returned. Afterwards the pipes are closed. Callable repeatedly.
  void finish(std::chrono::milliseconds wait);

 private:
  struct Reader {
    std::unique_ptr<InputPipe> pipe;
    webframe::Thread thread;
  };

  std::vector<Reader> readers_;
  std::mutex mutex_;
  std::condition_variable reader_ended_;
  // Readers whose pump has returned.
  size_t ended_ = 0;  // guarded by mutex_
};

}  // namespace tavrin
