// The backend's engine self-check: `tavrin-backend packaged-self-check` must
// prove, within a time budget, that its four detection engines load, before
// the host starts the backend server.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin {

// The engines the answer must report, in the order of the canonical answer.
inline constexpr std::array<std::string_view, 4> kExpectedEngines = {"ner", "ner-r", "slm", "ocr"};

enum class SelfCheckFailure {
  Spawn,      // the process cannot be started
  Wait,       // asking whether it has ended failed
  Timeout,    // the budget ran out first
  Nonzero,    // it ended with an exit code other than 0
  Output,     // its output cannot be read, or is not UTF-8
  Malformed,  // its output is not one JSON value of the answer's shape
};

// "spawn", "wait", "timeout", "nonzero", "output", "malformed".
std::string_view self_check_failure_text(SelfCheckFailure failure);

// The canonical answer on success, else the reason.
class SelfCheckResult {
 public:
  SelfCheckResult(std::string canonical_answer) : value_(std::move(canonical_answer)) {}
  SelfCheckResult(SelfCheckFailure failure) : value_(failure) {}

  bool passed() const { return value_.index() == 0; }
  const std::string& answer() const { return std::get<0>(value_); }
  SelfCheckFailure failure() const { return std::get<1>(value_); }

 private:
  std::variant<std::string, SelfCheckFailure> value_;
};

// Runs `executable packaged-self-check` and waits for it, stopping it (and
// everything it started) once `budget` has passed. Leaves no process behind.
// Blocking.
SelfCheckResult run_packaged_self_check(const std::filesystem::path& executable, std::chrono::milliseconds budget);

// The canonical answer for the backend's output `text`: compact JSON
// {"engines":[{"engine":"ner","status":"ok"},...],"status":"ok"} with the
// engines in kExpectedEngines order, whatever order and spacing the backend
// used. None when `text` is not exactly one answer of the expected shape.
std::optional<std::string> canonical_self_check_answer(std::string_view text);

}  // namespace tavrin
