/*
 * Holds the test switches behind one mutex. Apply validates a JSON patch into a private copy and
 * commits it whole, the accessors read single switches under the lock, and the Take methods read
 * and count down one-shot switches in the same step. PauseBeforeEvent waits on a condition
 * variable that Apply signals after each commit, so turning hold_after_events off releases held
 * streams.
 */
#include "app/test_switches.h"

#include <re2/re2.h>

#include <chrono>
#include <thread>

namespace devbackend {
namespace {

// Accepts only an array whose elements are all strings. An empty array gives an empty list, and a
// wrong type anywhere refuses the whole list.
ErrorOr<std::vector<std::string>> TextList(const Json& v, const char* name) {
  if (!v.is_array()) return Invalid(std::string(name) + " must be a list of texts");
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return Invalid(std::string(name) + " must be a list of texts");
    out.push_back(e.get<std::string>());
  }
  return out;
}

// A code alone, or {code, message, params}; completed to all three members.
ErrorOr<std::vector<Json>> WarningList(const Json& v) {
  constexpr const char* kShape = "restore_warnings must list codes or {code, message, params}";
  if (!v.is_array()) return Invalid(kShape);
  std::vector<Json> out;
  for (const auto& e : v) {
    if (e.is_string()) {
      // A bare code is completed with itself as the message and empty params: "OCR_APPLIED"
      // becomes {code:"OCR_APPLIED", message:"OCR_APPLIED", params:{}}.
      out.push_back(Json{{"code", e}, {"message", e}, {"params", Json::object()}});
      continue;
    }
    if (!e.is_object() || !e.contains("code") || !e["code"].is_string()) return Invalid(kShape);
    if (e.contains("message") && !e["message"].is_string()) return Invalid(kShape);
    if (e.contains("params") && !e["params"].is_object()) return Invalid(kShape);
    // Members other than code, message and params are dropped. A missing message falls back to the
    // code, and missing params fall back to an empty object.
    out.push_back(Json{{"code", e["code"]},
                       {"message", e.value("message", e["code"].get<std::string>())},
                       {"params", e.value("params", Json::object())}});
  }
  return out;
}

// Reads status, error_code and detail of an error switch into `e`.
Status ErrorSpec(const Json& v, const char* name, ApiError& e) {
  // Each member is optional and overrides the default the caller put in e. Status must be an
  // integer from 400 to 599, so 200 is refused.
  if (v.contains("status")) {
    if (!v["status"].is_number_integer() || v["status"].get<int>() < 400 ||
        v["status"].get<int>() > 599) {
      return Invalid(std::string(name) + ".status must be an error status");
    }
    e.status = v["status"].get<int>();
  }
  if (v.contains("error_code")) {
    if (!v["error_code"].is_string()) return Invalid(std::string(name) + ".error_code must be text");
    e.code = v["error_code"].get<std::string>();
  }
  if (v.contains("detail")) {
    if (!v["detail"].is_string()) return Invalid(std::string(name) + ".detail must be text");
    e.detail = v["detail"].get<std::string>();
  }
  return Ok();
}

}  // namespace

// Works in three steps so that a bad patch changes nothing: copy the current switches under the
// lock, check and apply each member to the copy without the lock, then write the copy back under
// the lock. events_held_ is neither copied nor written back.
Status TestSwitches::Apply(const Json& patch) {
  if (!patch.is_object()) return Invalid("test switches must be a JSON object");
  std::unique_lock<std::mutex> lock(mu_);
  TestSwitches next;
  next.event_delay_ms_ = event_delay_ms_;
  next.hold_after_events_ = hold_after_events_;
  next.file_delay_ms_ = file_delay_ms_;
  next.conflict_once_ = conflict_once_;
  next.drop_before_complete_ = drop_before_complete_;
  next.models_missing_ = models_missing_;
  next.credential_store_unavailable_ = credential_store_unavailable_;
  next.crash_reporting_available_ = crash_reporting_available_;
  next.forced_error_ = forced_error_;
  next.refuse_upload_ = refuse_upload_;
  next.unverified_surfaces_ = unverified_surfaces_;
  next.restore_warnings_ = restore_warnings_;
  lock.unlock();

  for (const auto& [key, v] : patch.items()) {
    const bool off = v.is_null();
    if (key == "event_delay_ms" || key == "file_delay_ms") {
      // Delays run from 0 to 60000 ms, and null sets the delay back to 0.
      if (!off && (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() > 60000)) {
        return Invalid(key + " must be 0 to 60000");
      }
      (key == "event_delay_ms" ? next.event_delay_ms_ : next.file_delay_ms_) = off ? 0 : v.get<int>();
    } else if (key == "hold_after_events") {
      if (!off && (!v.is_number_integer() || v.get<int>() < 0)) {
        return Invalid("hold_after_events must be a count of events");
      }
      // Null removes the hold. A value of 0 is accepted and holds the very next event.
      next.hold_after_events_ = off ? std::nullopt : std::optional<int>(v.get<int>());
    } else if (key == "conflict_once" || key == "drop_before_complete" || key == "models_missing" ||
               key == "credential_store_unavailable" || key == "crash_reporting_available") {
      if (!off && !v.is_boolean()) return Invalid(key + " must be true or false");
      // Null reads as false, so null and false both switch these off.
      const bool on = !off && v.get<bool>();
      if (key == "conflict_once") next.conflict_once_ = on;
      if (key == "drop_before_complete") next.drop_before_complete_ = on;
      if (key == "models_missing") next.models_missing_ = on;
      if (key == "credential_store_unavailable") next.credential_store_unavailable_ = on;
      if (key == "crash_reporting_available") next.crash_reporting_available_ = on;
    } else if (key == "force_error") {
      if (off) {
        next.forced_error_.reset();
        continue;
      }
      if (!v.is_object() || !v.contains("path") || !v["path"].is_string()) {
        return Invalid("force_error needs a path pattern");
      }
      ForcedError f;
      f.path = v["path"].get<std::string>();
      // The pattern is compiled here only to check it; TakeForcedError compiles it again on each
      // attempt to match.
      if (!RE2(f.path).ok()) return Invalid("force_error.path is not a valid pattern");
      if (v.contains("method")) {
        if (!v["method"].is_string()) return Invalid("force_error.method must be text");
        f.method = v["method"].get<std::string>();
      }
      if (v.contains("times")) {
        if (!v["times"].is_number_integer() || v["times"].get<int>() < 1) {
          return Invalid("force_error.times must be at least 1");
        }
        f.remaining = v["times"].get<int>();
      }
      // Defaults come first, then ErrorSpec overrides what the patch gives: {path:"/x",
      // status:409} yields 409 with FORCED_ERROR and the default detail.
      f.error = {500, "FORCED_ERROR", "Failed by a test switch."};
      TRY(ErrorSpec(v, "force_error", f.error));
      next.forced_error_ = std::move(f);
    } else if (key == "refuse_upload") {
      if (off) {
        next.refuse_upload_.reset();
        continue;
      }
      if (!v.is_object() || !v.contains("filename") || !v["filename"].is_string()) {
        return Invalid("refuse_upload needs a filename");
      }
      Refusal r;
      r.filename = v["filename"].get<std::string>();
      // Same approach, with 422 PASSWORD_PROTECTED as the defaults. The filename is later compared
      // exactly, not as a pattern.
      r.error = {422, "PASSWORD_PROTECTED", "Refused by a test switch."};
      TRY(ErrorSpec(v, "refuse_upload", r.error));
      next.refuse_upload_ = std::move(r);
    } else if (key == "unverified_surfaces") {
      if (off) {
        next.unverified_surfaces_.reset();
      } else {
        next.unverified_surfaces_ = TRY(TextList(v, "unverified_surfaces"));
      }
    } else if (key == "restore_warnings") {
      // Null empties the list, and a new list replaces the old one rather than adding to it.
      next.restore_warnings_ = off ? std::vector<Json>{} : TRY(WarningList(v));
    } else {
      // Any unknown member rejects the whole patch, including members already applied to the copy.
      return Invalid("unknown test switch " + key);
    }
  }

  // Every switch is overwritten from the copy, so switches the patch did not name keep the values
  // copied at the start.
  lock.lock();
  event_delay_ms_ = next.event_delay_ms_;
  hold_after_events_ = next.hold_after_events_;
  file_delay_ms_ = next.file_delay_ms_;
  conflict_once_ = next.conflict_once_;
  drop_before_complete_ = next.drop_before_complete_;
  models_missing_ = next.models_missing_;
  credential_store_unavailable_ = next.credential_store_unavailable_;
  crash_reporting_available_ = next.crash_reporting_available_;
  forced_error_ = std::move(next.forced_error_);
  refuse_upload_ = std::move(next.refuse_upload_);
  unverified_surfaces_ = std::move(next.unverified_surfaces_);
  restore_warnings_ = std::move(next.restore_warnings_);
  lock.unlock();
  // Notified after unlocking so woken streams can take the mutex at once. Each re-checks its
  // predicate against the new hold_after_events.
  changed_.notify_all();
  return Ok();
}

Json TestSwitches::Snapshot() const {
  std::lock_guard<std::mutex> lock(mu_);
  // force_error and refuse_upload start as null and are filled below only when set. force_error
  // reports its remaining count as times.
  Json j{{"event_delay_ms", event_delay_ms_},
         {"hold_after_events", OrNull(hold_after_events_)},
         {"events_held", events_held_},
         {"file_delay_ms", file_delay_ms_},
         {"conflict_once", conflict_once_},
         {"drop_before_complete", drop_before_complete_},
         {"models_missing", models_missing_},
         {"credential_store_unavailable", credential_store_unavailable_},
         {"crash_reporting_available", crash_reporting_available_},
         {"force_error", nullptr},
         {"refuse_upload", nullptr},
         {"unverified_surfaces", OrNull(unverified_surfaces_)},
         {"restore_warnings", restore_warnings_}};
  if (forced_error_) {
    j["force_error"] = Json{{"method", forced_error_->method},
                            {"path", forced_error_->path},
                            {"status", forced_error_->error.status},
                            {"error_code", forced_error_->error.code},
                            {"times", forced_error_->remaining}};
  }
  if (refuse_upload_) {
    j["refuse_upload"] = Json{{"filename", refuse_upload_->filename},
                              {"status", refuse_upload_->error.status},
                              {"error_code", refuse_upload_->error.code}};
  }
  return j;
}

int TestSwitches::event_delay_ms() const {
  std::lock_guard<std::mutex> lock(mu_);
  return event_delay_ms_;
}

void TestSwitches::PauseBeforeEvent() {
  // The delay sleeps without the lock, so other streams and Apply keep running meanwhile.
  if (const int ms = event_delay_ms(); ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  std::unique_lock<std::mutex> lock(mu_);
  // events_held_ counts this stream while it waits. With hold_after_events 1, the first call
  // passes and leaves 0, and the second waits with events_held at 1 until the switch is set to
  // null.
  ++events_held_;
  changed_.wait(lock, [this] { return !hold_after_events_ || *hold_after_events_ > 0; });
  --events_held_;
  // Each event that passes spends one from the hold budget; with no hold set, nothing is counted
  // down.
  if (hold_after_events_) --*hold_after_events_;
}

int TestSwitches::file_delay_ms() const {
  std::lock_guard<std::mutex> lock(mu_);
  return file_delay_ms_;
}

bool TestSwitches::TakeConflictOnce() {
  std::lock_guard<std::mutex> lock(mu_);
  // Reading and clearing under one lock means only one of two concurrent callers sees true.
  const bool was = conflict_once_;
  conflict_once_ = false;
  return was;
}

bool TestSwitches::drop_before_complete() const {
  std::lock_guard<std::mutex> lock(mu_);
  return drop_before_complete_;
}

bool TestSwitches::models_missing() const {
  std::lock_guard<std::mutex> lock(mu_);
  return models_missing_;
}

std::optional<ApiError> TestSwitches::TakeForcedError(const std::string& method,
                                                      const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!forced_error_) return std::nullopt;
  // An empty method matches any method. The path must match the pattern whole, so a longer path
  // with a matching prefix does not match.
  if (!forced_error_->method.empty() && forced_error_->method != method) return std::nullopt;
  if (!RE2::FullMatch(path, RE2(forced_error_->path))) return std::nullopt;
  ApiError e = forced_error_->error;
  // With times 2, the first two matches return the error and the second also clears the switch, so
  // a third gets nothing.
  if (--forced_error_->remaining <= 0) forced_error_.reset();
  return e;
}

std::optional<ApiError> TestSwitches::UploadRefusal(const std::string& filename) const {
  std::lock_guard<std::mutex> lock(mu_);
  // Unlike force_error, this is not counted down: each call with that exact file name gets the
  // error until the switch is set to null.
  if (!refuse_upload_ || refuse_upload_->filename != filename) return std::nullopt;
  return refuse_upload_->error;
}

std::optional<std::vector<std::string>> TestSwitches::unverified_surfaces() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy. nullopt means the switch is off, which is distinct from an empty list.
  return unverified_surfaces_;
}

std::vector<Json> TestSwitches::restore_warnings() const {
  std::lock_guard<std::mutex> lock(mu_);
  return restore_warnings_;
}

bool TestSwitches::credential_store_unavailable() const {
  std::lock_guard<std::mutex> lock(mu_);
  return credential_store_unavailable_;
}

bool TestSwitches::crash_reporting_available() const {
  std::lock_guard<std::mutex> lock(mu_);
  return crash_reporting_available_;
}

}  // namespace devbackend
