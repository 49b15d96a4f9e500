/*
 * Exercises spawn_child and the ChildProcess it returns against real /bin/sh children: failures to
 * start, taking each output pipe once, exit and signal statuses and their text, environment
 * merging, descriptor closing, process groups, polling versus reaping, killing, graceful stopping
 * and ending a pipe early. It also checks the free helpers describe_process and
 * force_kill_process. Most tests build a spec with shell(), take a pipe, read it to its end with
 * read_all, then wait on the child. Scripts that run 'sleep 1000 &' echo the background pid first,
 * so a test can read that line and later check that the grandchild went too.
 */
#include "supervision/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/resource_dir.h"
#include "supervision/testing/fake_backend.h"

namespace tavrin {
namespace {

// Runs script through sh -c; the script is moved into the argument list, so callers may pass a
// temporary.
ChildSpec shell(std::string script) {
  ChildSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", std::move(script)};
  return spec;
}

// Reads until end of stream or a read error, whichever comes first, so an error just cuts the text
// short instead of failing the test; 600 bytes take at least three reads of the 256-byte buffer.
std::string read_all(InputPipe& pipe) {
  std::string text;
  char buffer[256];
  for (;;) {
    auto n = pipe.read(buffer, sizeof buffer);
    if (n.is_error() || n.value() == 0) return text;
    text.append(buffer, n.value());
  }
}

// A program that does not exist is an error from spawn_child itself, carrying the system's text
// for a missing file, rather than a child that exits badly.
TEST(ChildProcessTest, MissingProgramFailsToStart) {
  ChildSpec spec;
  spec.program = "/nonexistent/tavrin-backend";
  auto child = spawn_child(spec);
  ASSERT_TRUE(child.is_error());
  EXPECT_EQ(child.error().message(), "No such file or directory");
}

TEST(ChildProcessTest, ReadsOutputAndExitCodes) {
  // The script writes one line to each stream and then exits with 3.
  auto child = spawn_child(shell("echo out; echo err >&2; exit 3")).release_value();
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  // Each pipe can be taken only once; a second take yields null.
  EXPECT_EQ(child->take_stdout(), nullptr);
  // Reading both pipes before wait keeps a chatty child from blocking on a full pipe while the
  // test waits on it.
  EXPECT_EQ(read_all(*out), "out\n");
  EXPECT_EQ(read_all(*err), "err\n");
  auto status = child->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value(), (ExitStatus{3, std::nullopt}));
  EXPECT_EQ(status.value().text(), "exit code: 3");
}

TEST(ChildProcessTest, SignalledChildReportsShellStyleCode) {
  // The shell signals itself, so the status follows the shell convention: code 128 + 15 = 143 plus
  // the signal number, and the text names the signal instead of the code.
  auto child = spawn_child(shell("kill -TERM $$")).release_value();
  auto status = child->wait().release_value();
  EXPECT_EQ(status, (ExitStatus{128 + SIGTERM, SIGTERM}));
  EXPECT_EQ(status.text(), "signal: 15");
}

TEST(ChildProcessTest, NegativeExitCodesReadAsHex) {
  // A negative code is shown as its unsigned 32-bit hex form, so -1073741819 prints as 0xc0000005;
  // zero stays decimal.
  EXPECT_EQ((ExitStatus{-1073741819, std::nullopt}).text(), "exit code: 0xc0000005");
  EXPECT_EQ((ExitStatus{0, std::nullopt}).text(), "exit code: 0");
}

TEST(ChildProcessTest, EnvironmentOverridesReplaceInheritedValues) {
  ::setenv("CHILD_PROCESS_TEST_VALUE", "inherited", 1);
  ::setenv("CHILD_PROCESS_TEST_KEPT", "kept", 1);
  // The child inherits the test's environment; spec.env overrides one inherited variable and adds
  // a new one while the rest pass through, so the echo shows replaced, kept and new.
  auto spec = shell("echo \"$CHILD_PROCESS_TEST_VALUE $CHILD_PROCESS_TEST_KEPT $CHILD_PROCESS_TEST_NEW\"");
  spec.env = {{"CHILD_PROCESS_TEST_VALUE", "replaced"}, {"CHILD_PROCESS_TEST_NEW", "new"}};
  auto child = spawn_child(spec).release_value();
  EXPECT_EQ(read_all(*child->take_stdout()), "replaced kept new\n");
  (void)child->wait();
  ::unsetenv("CHILD_PROCESS_TEST_VALUE");
  ::unsetenv("CHILD_PROCESS_TEST_KEPT");
}

TEST(ChildProcessTest, HostDescriptorsDoNotLeakIntoTheChild) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // Descriptors 0 to 2 are the standard streams, so a fresh open must land at 3 or above for the
  // check to mean anything.
  ASSERT_GE(leaky, 3);
  auto child =
      spawn_child(shell("test -e /proc/self/fd/" + std::to_string(leaky) + " && echo leaked || echo clean"))
          .release_value();
  // The child looks for the same descriptor number under its own /proc entry; spawn_child must
  // close it even though it lacks close-on-exec.
  EXPECT_EQ(read_all(*child->take_stdout()), "clean\n");
  (void)child->wait();
  ::close(leaky);
}

TEST(ChildProcessTest, NullStreamsAndOwnProcessGroup) {
  // The first line is the shell's process-group id and the second its pid; they match only if the
  // child leads its own group. Both go to stderr because stdout is set to Null.
  auto spec = shell("echo $(ps -o pgid= -p $$) >&2; echo $$ >&2");
  spec.stdout_stream = ChildSpec::Stream::Null;
  auto child = spawn_child(spec).release_value();
  // A Null stream gives no pipe to take.
  EXPECT_EQ(child->take_stdout(), nullptr);
  std::string lines = read_all(*child->take_stderr());
  std::string pid = std::to_string(child->pid());
  EXPECT_EQ(lines, pid + "\n" + pid + "\n");
  (void)child->wait();
}

TEST(ChildProcessTest, TryWaitLeavesTheEndedChildUntilWaited) {
  auto child = spawn_child(shell("exit 7")).release_value();
  // try_wait returns nullopt while the child runs, so the loop spins until the exit is seen.
  std::optional<ExitStatus> status;
  while (!status) status = child->try_wait().release_value();
  EXPECT_EQ(status->code, 7);
  // The pid still shows under /proc after try_wait saw the exit, because the child has not been
  // reaped yet.
  EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(child->pid())));
  // A second poll reports the same status again rather than nothing.
  EXPECT_EQ(child->try_wait().release_value(), status);
  EXPECT_EQ(child->wait().release_value(), *status);
  // Only wait reaps, after which the /proc entry is gone.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(child->pid())));
  EXPECT_TRUE(child->kill().ok());  // nothing left to kill
}

TEST(ChildProcessTest, KillStopsTheWholeGroup) {
  // The shell backgrounds a sleeper, prints its pid and waits, so the sleeper shares the shell's
  // process group.
  auto child = spawn_child(shell("sleep 1000 & echo $!; wait")).release_value();
  auto out = child->take_stdout();
  std::string line;
  char c;
  while (out->read(&c, 1).value() == 1 && c != '\n') line += c;
  // The pid was read one byte at a time up to the newline, leaving the rest of the pipe unread.
  pid_t grandchild = std::stoi(line);
  // While the child runs, try_wait yields an empty optional, which compares as false.
  EXPECT_FALSE(child->try_wait().release_value());
  ASSERT_TRUE(child->kill().ok());
  EXPECT_EQ(child->wait().release_value(), (ExitStatus{128 + SIGKILL, SIGKILL}));
  // kill signals the whole group, so the backgrounded sleeper is gone as well.
  EXPECT_TRUE(testing::process_gone(grandchild));
}

// Asked to end, a child that closes up on SIGTERM gets to, and is not kept
// waiting for the grace; one that ignores it is killed once the grace has
// passed. Either way nothing of its group is left.
TEST(ChildProcessTest, StopAsksFirstAndKillsWhatIsLeft) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    const char* script;
    std::chrono::milliseconds grace;
    ExitStatus status;
    const char* output;
  };
  // The first shell traps TERM, prints closed and exits 0 under a 120 s grace it must not sit out;
  // the second ignores TERM and keeps waiting, so only SIGKILL after its 200 ms grace ends it.
  const Case cases[] = {
      {"closes up when asked", "trap 'echo closed; exit 0' TERM; sleep 1000 & echo $!; wait", 120s, ExitStatus{0, {}},
       "closed\n"},
      {"ignores the request", "trap '' TERM; sleep 1000 & echo $!; while :; do wait; done", 200ms,
       ExitStatus{128 + SIGKILL, SIGKILL}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = spawn_child(shell(c.script)).release_value();
    auto out = child->take_stdout();
    std::string line;
    char ch;
    while (out->read(&ch, 1).value() == 1 && ch != '\n') line += ch;
    const pid_t grandchild = std::stoi(line);
    // A 10 ms wait_for on a running child times out with nullopt rather than an error.
    EXPECT_EQ(child->wait_for(10ms).release_value(), std::nullopt);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(stop_child(*child, c.grace).release_value(), c.status);
    // Under 60 s shows the first case did not wait out its 120 s grace.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 60s) << "waited out the grace";
    // The pid line is already consumed, so only what the shell wrote after it remains: closed, or
    // nothing.
    EXPECT_EQ(read_all(*out), c.output);
    EXPECT_TRUE(testing::process_gone(grandchild));
  }
}

// A reader need not wait for a writer that keeps the pipe open: ended early,
// the stream still yields what the pipe held, and no more, however fast the
// writer goes on.
TEST(ChildProcessTest, AStreamEndedEarlyYieldsWhatThePipeHeld) {
  const struct Case {
    const char* name;
    const char* script;
    const char* held;  // null: anything the writer wrote
  } cases[] = {
      // One write: once the pipe is readable, it holds both lines.
      {"wrote and waits", "printf 'first\\nsecond\\n'; exec sleep 1000", "first\nsecond\n"},
      {"never stops writing", "exec yes", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto child = spawn_child(shell(c.script)).release_value();
    auto out = child->take_stdout();
    // Waits up to 60000 ms for the first bytes, so the early end below cuts a pipe that already
    // holds data.
    ASSERT_TRUE(out->wait_readable(60000));
    // From here reads drain what is buffered and then report end, whatever the writer does next.
    out->end_after_buffered();
    const std::string held = read_all(*out);
    if (c.held) {
      EXPECT_EQ(held, c.held);
    } else {
      // yes keeps refilling the pipe, so only an upper bound and the content can be checked.
      EXPECT_LE(held.size(), 65536u) << "a pipe holds 64 KiB";
      EXPECT_EQ(held.find_first_not_of("y\n"), std::string::npos);
    }
    (void)child->kill();
    (void)child->wait();
  }
}

// A read that waits when the stream is ended early returns its end.
TEST(ChildProcessTest, EndingTheStreamEarlyWakesAWaitingRead) {
  auto child = spawn_child(shell("exec sleep 1000")).release_value();
  std::shared_ptr<InputPipe> out = child->take_stdout();
  std::string read;
  std::thread reader([&] { read = read_all(*out); });
  // The end may come before or after the reader starts waiting; either way the silent sleeper
  // never writes, so the reader sees end of stream with nothing read.
  out->end_after_buffered();
  reader.join();
  EXPECT_EQ(read, "");
  (void)child->kill();
  (void)child->wait();
}

TEST(ChildProcessTest, AChildThatEndsWithTheHostOutlivesTheThreadThatAskedForIt) {
  // The kernel's signal on the parent's end follows the thread that forked
  // the child; the launcher's thread ends long before the host does.
  auto spec = shell("sleep 1000");
  spec.end_with_host = true;
  std::unique_ptr<ChildProcess> child;
  // The spawning thread ends at once, so the 300 ms sleep gives a child tied to that thread time
  // to be signalled.
  std::thread([&] { child = spawn_child(spec).release_value(); }).join();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(child->try_wait().release_value(), std::nullopt) << "the child ended with the thread";
  ASSERT_TRUE(child->kill().ok());
  EXPECT_EQ(child->wait().release_value().signal, SIGKILL);
}

TEST(ChildProcessTest, ABareNameIsFoundInThePath) {
  ChildSpec spec;
  // A name without a slash is looked up in PATH; a missing name fails with the same text as a
  // missing path.
  spec.program = "sh";
  spec.args = {"-c", "exit 4"};
  EXPECT_EQ(spawn_child(spec).release_value()->wait().release_value().code, 4);
  spec.program = "tavrin-no-such-program";
  EXPECT_EQ(spawn_child(spec).error().message(), "No such file or directory");
}

TEST(ChildProcessTest, OtherProcessesAreDescribedAndKilled) {
  // For this process, describe_process gives the same path as current_executable.
  EXPECT_EQ(describe_process(static_cast<uint32_t>(::getpid())).value(), current_executable().value().string());
  // Pid 0 and the largest uint32 both fail.
  EXPECT_TRUE(describe_process(0).is_error());
  EXPECT_TRUE(describe_process(4294967295u).is_error());

  auto child = spawn_child(shell("sleep 1000 & echo $!; wait")).release_value();
  auto out = child->take_stdout();
  std::string line;
  char c;
  while (out->read(&c, 1).value() == 1 && c != '\n') line += c;
  // force_kill_process works from the pid alone, without the ChildProcess.
  ASSERT_TRUE(force_kill_process(child->pid()).ok());
  EXPECT_EQ(child->wait().release_value().signal, SIGKILL);
  EXPECT_TRUE(testing::process_gone(std::stoi(line)));  // it led its group
}

}  // namespace
}  // namespace tavrin
