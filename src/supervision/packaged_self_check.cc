/*
 * Runs the backend executable's self-check command as a child process and judges what it prints.
 * The child gets two offline variables, a piped standard output and a discarded standard error.
 * The loop polls for its exit until the budget runs out and drains the pipe into an OutputDrain
 * meanwhile. Once the child has ended, the verdict is picked in a fixed order: unreadable or
 * non-UTF-8 output, then a nonzero exit, then an answer of the wrong shape. On success,
 * canonical_self_check_answer rebuilds the reply from kExpectedEngines, so the caller never sees
 * the child's own spacing or order.
 */
#include "supervision/packaged_self_check.h"

#include <algorithm>
#include <set>
#include <thread>

#include "base/unicode_whitespace.h"
#include "base/utf8.h"
#include "supervision/child_process.h"
#include "webframe/json.h"

namespace tavrin {
namespace {

using webframe::Json;

// Serves both as the sleep once output has ended and as the readability wait, so the budget is
// checked at least about every 50 ms plus one read.
constexpr int kPollIntervalMs = 50;
// The chunk lives on the stack of read_once; each poll reads at most this much, and the next poll
// takes the rest.
constexpr size_t kReadChunk = 64 * 1024;

// Reads what is there (at most one chunk), remembering the end of the stream
// and read errors.
struct OutputDrain {
  // Owns the child's standard output once it is taken from the child.
  std::unique_ptr<InputPipe> pipe;
  std::string bytes;
  bool ended = false;
  bool failed = false;

  // Performs one read: bytes are appended, a zero-length read marks the end, and an error marks
  // both failed and ended.
  void read_once() {
    char chunk[kReadChunk];
    auto n = pipe->read(chunk, sizeof chunk);
    if (n.is_error()) {
      // Setting ended as well stops both read_to_end and the polling reads after an error, instead
      // of retrying forever.
      failed = ended = true;
    } else if (n.value() == 0) {
      ended = true;
    } else {
      bytes.append(chunk, n.value());
    }
  }
  // Blocks until end or error, so it only returns once no process still holds the write end open.
  void read_to_end() {
    while (!ended) read_once();
  }
};

// The match is exact and case-sensitive, so "OK" is refused.
bool is_ok_string(const Json& value) { return value.is_string() && value.get_ref<const std::string&>() == "ok"; }

}  // namespace

// Returns the short lowercase name of each failure, as used in the test expectations.
std::string_view self_check_failure_text(SelfCheckFailure failure) {
  switch (failure) {
    case SelfCheckFailure::Spawn: return "spawn";
    case SelfCheckFailure::Wait: return "wait";
    case SelfCheckFailure::Timeout: return "timeout";
    case SelfCheckFailure::Nonzero: return "nonzero";
    case SelfCheckFailure::Output: return "output";
    case SelfCheckFailure::Malformed: return "malformed";
  }
  // Only reached for a value outside the listed enumerators.
  return "malformed";
}

std::optional<std::string> canonical_self_check_answer(std::string_view text) {
  // Parsing runs with exceptions off, so invalid text yields a discarded value; that value is not
  // an object, and the check below rejects it. Surrounding Unicode white space, such as a leading
  // no-break space, is trimmed first.
  Json answer = Json::parse(std::string(trim_unicode_whitespace(text)), nullptr, /*allow_exceptions=*/false);
  // Requiring exactly two members means that, together with the two lookups below, any extra key
  // such as "version" is refused.
  if (!answer.is_object() || answer.size() != 2) return std::nullopt;
  auto status = answer.find("status");
  auto engines = answer.find("engines");
  if (status == answer.end() || !is_ok_string(*status)) return std::nullopt;
  // The array must hold exactly as many entries as kExpectedEngines (four), neither more nor
  // fewer.
  if (engines == answer.end() || !engines->is_array() || engines->size() != kExpectedEngines.size())
    return std::nullopt;
  // Collects the names already accepted, so that a repeated engine is rejected.
  std::set<std::string> seen;
  for (const Json& entry : *engines) {
    // Each entry must have exactly the two members "engine" and "status", so an extra field such
    // as "ms" fails.
    if (!entry.is_object() || entry.size() != 2) return std::nullopt;
    auto engine = entry.find("engine");
    auto engine_status = entry.find("status");
    if (engine == entry.end() || !engine->is_string()) return std::nullopt;
    if (engine_status == entry.end() || !engine_status->is_string()) return std::nullopt;
    const auto& name = engine->get_ref<const std::string&>();
    // Names are compared case-sensitively against the list, so "NER" fails.
    if (std::find(kExpectedEngines.begin(), kExpectedEngines.end(), name) == kExpectedEngines.end())
      return std::nullopt;
    if (!is_ok_string(*engine_status)) return std::nullopt;
    // With exactly four entries, each known and none repeated, all four expected engines are
    // present.
    if (!seen.insert(name).second) return std::nullopt;
  }
  // Four distinct names out of the four expected ones: every engine was seen.
  std::string canonical = "{\"engines\":[";
  // The answer is written by hand so that key order and spacing are fixed: engines first, in list
  // order, then status.
  for (size_t i = 0; i < kExpectedEngines.size(); ++i) {
    if (i > 0) canonical += ",";
    canonical += "{\"engine\":\"" + std::string(kExpectedEngines[i]) + "\",\"status\":\"ok\"}";
  }
  canonical += "],\"status\":\"ok\"}";
  return canonical;
}

SelfCheckResult run_packaged_self_check(const std::filesystem::path& executable, std::chrono::milliseconds budget) {
  ChildSpec spec;
  spec.program = executable;
  spec.args = {"packaged-self-check"};
  // Sets HF_HUB_OFFLINE and TRANSFORMERS_OFFLINE to "1" for the check.
  spec.env = {{"HF_HUB_OFFLINE", "1"}, {"TRANSFORMERS_OFFLINE", "1"}};
  spec.stdout_stream = ChildSpec::Stream::Pipe;
  // Standard error is discarded rather than piped, so it cannot fill a pipe that nobody reads.
  spec.stderr_stream = ChildSpec::Stream::Null;
  spec.end_with_host = true;
  auto spawned = spawn_child(spec);
  if (spawned.is_error()) return SelfCheckFailure::Spawn;
  // The child is owned here and must be killed and reaped on every return path below.
  std::unique_ptr<ChildProcess> child = spawned.release_value();
  OutputDrain output;
  output.pipe = child->take_stdout();

  // Kills, then waits to reap the child. Their errors are ignored because a failure is already
  // being returned.
  auto stop = [&child] {
    (void)child->kill();
    (void)child->wait();
  };
  const auto start = std::chrono::steady_clock::now();
  ExitStatus status;
  for (;;) {
    // Returns an error, an empty value while the child still runs, or its exit status once it has
    // ended.
    auto state = child->try_wait();
    if (state.is_error()) {
      stop();
      return SelfCheckFailure::Wait;
    }
    if (state.value()) {
      status = *state.value();
      break;
    }
    // Elapsed time is measured on the steady clock from just after the spawn. For example, with a
    // 1 s budget the check stops within about one poll interval after 1 s.
    if (std::chrono::steady_clock::now() - start >= budget) {
      stop();
      return SelfCheckFailure::Timeout;
    }
    // Drain while waiting: a child blocked on a full pipe would never end and
    // would be reported as a timeout.
    if (output.ended)
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollIntervalMs));
    else if (output.pipe->wait_readable(kPollIntervalMs))
      output.read_once();
  }
  // Whatever the check left running may hold the pipe open: stop it, so the
  // read below reaches the end and no process stays behind.
  (void)child->kill();
  // After the kill, this read reaches the end, unless something outside the kill's reach still
  // holds the pipe.
  output.read_to_end();
  (void)child->wait();

  // Output is judged before the exit code: a child that exits 1 after printing invalid UTF-8 is
  // reported as "output", not "nonzero".
  if (output.failed || !is_valid_utf8(output.bytes)) return SelfCheckFailure::Output;
  // A well-formed answer still fails if the exit code is not 0.
  if (status.code != 0) return SelfCheckFailure::Nonzero;
  // Output and exit code are sound, so only the answer's shape is left to decide the result.
  auto canonical = canonical_self_check_answer(output.bytes);
  if (!canonical) return SelfCheckFailure::Malformed;
  return *canonical;
}

}  // namespace tavrin
