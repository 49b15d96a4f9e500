/*
 * Exercises PipeReaders with /bin/sh children. One test checks that streams which end are read
 * completely. The other checks that a writer which never closes its pipe blocks neither finish nor
 * destruction.
 */
#include "supervision/pipe_readers.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>

#include "testing/text_and_waits.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// Runs the script through /bin/sh -c with the default ChildSpec streams otherwise.
ChildSpec shell(std::string script) {
  ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  return spec;
}

// What the pumps read, per stream.
class Collected {
 public:
  // Reads 64 bytes at a time until end or error, appending under the mutex so text can look while
  // the pump runs.
  PipeReaders::Pump pump(std::string& into) {
    return [this, &into](InputPipe& pipe) {
      char buffer[64];
      for (;;) {
        auto n = pipe.read(buffer, sizeof buffer);
        if (n.is_error() || n.value() == 0) return;
        std::lock_guard lock(mutex_);
        into.append(buffer, n.value());
      }
    };
  }
  // Copies the string under the same lock the pump appends under.
  std::string text(const std::string& of) const {
    std::lock_guard lock(mutex_);
    return of;
  }

 private:
  mutable std::mutex mutex_;
};

// Each stream carries 500 numbered lines, interleaved by the shell.
TEST(PipeReadersTest, StreamsThatEndAreReadWhole) {
  auto child = spawn_child(shell("i=0; while [ $i -lt 500 ]; do echo out $i; echo err $i >&2; i=$((i+1)); done"))
                   .release_value();
  Collected collected;
  std::string out, err;
  PipeReaders readers;
  ASSERT_TRUE(readers.start(collected.pump(out), child->take_stdout()).ok());
  ASSERT_TRUE(readers.start(collected.pump(err), child->take_stderr()).ok());
  EXPECT_EQ(child->wait().release_value().code, 0);
  const auto finishing = std::chrono::steady_clock::now();
  // The streams end once the child has exited, so finish should return long before its 120 s wait;
  // the 60 s check enforces that.
  readers.finish(120s);
  EXPECT_LT(std::chrono::steady_clock::now() - finishing, 60s) << "waited out the wait";
  std::string expected_out, expected_err;
  for (int i = 0; i < 500; ++i) {
    expected_out += "out " + std::to_string(i) + "\n";
    expected_err += "err " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(out, expected_out);
  EXPECT_EQ(err, expected_err);
  // With readers_ empty the predicate holds at once, so finish returns immediately.
  readers.finish(120s);  // nothing left to finish
}

// A writer that keeps its pipe open, as a process that left the stopped
// child's group does, holds no reader up: once the readers are finished, or
// let go of, they read no more and the pipe is closed, so the writer's next
// line breaks it.
TEST(PipeReadersTest, AWriterThatKeepsThePipeOpenHoldsNoReaderUp) {
  const struct Case {
    const char* name;
    void (*end)(std::optional<PipeReaders>& readers);
  } cases[] = {
      {"finished", [](std::optional<PipeReaders>& readers) { readers->finish(10ms); }},
      {"let go of", [](std::optional<PipeReaders>& readers) { readers.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Writes "before", then "more" every 20 ms until a write fails.
    auto child = spawn_child(shell("echo before; while sleep 0.02; do echo more; done")).release_value();
    Collected collected;
    std::string out;
    std::optional<PipeReaders> readers(std::in_place);
    ASSERT_TRUE(readers->start(collected.pump(out), child->take_stdout()).ok());
    // Waits until the first line has been read, so the reader is known to be running.
    ASSERT_TRUE(testing::eventually([&] { return collected.text(out).starts_with("before\n"); }));
    c.end(readers);
    // Takes a snapshot right after the end, to show later that nothing more is appended.
    const std::string read = out;
    // The pipe is closed, so the next echo is killed by SIGPIPE, seen as code 128 + SIGPIPE and
    // signal SIGPIPE.
    EXPECT_EQ(child->wait_for(60s).release_value(), (ExitStatus{128 + SIGPIPE, SIGPIPE}));
    (void)child->kill();
    (void)child->wait();
    EXPECT_EQ(out, read) << "read after the end";
    std::string more = read.substr(std::string("before\n").size());
    // Whatever was read after "before" is whole 5-byte "more\n" lines only.
    for (size_t at = 0; at < more.size(); at += 5) EXPECT_EQ(more.substr(at, 5), "more\n");
  }
}

}  // namespace
}  // namespace tavrin
