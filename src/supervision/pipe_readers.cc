/*
 * Each reader thread runs its pump over a pipe that stays owned by readers_, so finish can end it.
 * ended_ counts returned pumps under mutex_; finish compares it with readers_.size().
 */
#include "supervision/pipe_readers.h"

namespace tavrin {

// A zero wait means the destructor never waits for streams to end.
PipeReaders::~PipeReaders() { finish(std::chrono::milliseconds::zero()); }

webframe::Status PipeReaders::start(Pump pump, std::unique_ptr<InputPipe> pipe) {
  InputPipe* read_end = pipe.get();
  // The thread gets a raw pointer, and the owning pointer is stored only after the spawn succeeds;
  // if the spawn fails, TRY returns and drops pipe and pump.
  auto thread = TRY(webframe::Thread::spawn({}, [this, pump = std::move(pump), read_end] {
    pump(*read_end);
    std::lock_guard lock(mutex_);
    ++ended_;
    reader_ended_.notify_all();
  }));
  readers_.push_back(Reader{std::move(pipe), std::move(thread)});
  return {};
}

void PipeReaders::finish(std::chrono::milliseconds wait) {
  {
    std::unique_lock lock(mutex_);
    // Waits until every started pump has returned, or until the wait runs out.
    reader_ended_.wait_for(lock, wait, [this] { return ended_ == readers_.size(); });
  }
  for (Reader& reader : readers_) reader.pipe->end_after_buffered();
  // A reader that panicked has ended too; its panic was reported.
  for (Reader& reader : readers_) (void)reader.thread.join();
  readers_.clear();
  std::lock_guard lock(mutex_);
  // Resetting the count after clearing readers_ lets finish be called again, or readers be started
  // afresh.
  ended_ = 0;
}

}  // namespace tavrin
