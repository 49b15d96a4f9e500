/*
 * Implements the three update commands the page can invoke: a check of the plain version manifest,
 * a check through the native updater, and installing what that native check found. Each command's
 * argument reader (language_arg, native_check_args or command_state) feeds its handler through
 * make_command in update_commands(). check_native_update stores whatever the updater returns in
 * the shared PendingUpdate slot under its lock, and install_native_update takes it out again, so
 * an install needs an earlier check that found something. Network work runs through the runtime's
 * run_blocking, and stop_backend_before_install is registered as the updater's before-exit action,
 * so the backend is stopped before the installer starts.
 */
#include "updates/update_commands.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/environment.h"
#include "state/app_state.h"
#include "storage/host_log.h"
#include "supervision/backend_exit_watch.h"
#include "updates/download_progress.h"
#include "updates/update_manifest.h"
#include "webframe/arguments.h"
#include "webframe/updater.h"
#include "webframe/url.h"

namespace tavrin {
namespace {

using webframe::Answer;
using webframe::Error;
using webframe::Invocation;
using Language = std::optional<std::string>;

// The tests show that a null language is accepted and a numeric one is refused with an error
// naming "language", before any handler runs.
webframe::ErrorOr<Language> language_arg(const Invocation& call) {
  return webframe::optional_string_arg(call, "language");
}

// Lets check_native_update receive both the page's language and the PendingUpdate slot from one
// argument reader.
struct NativeCheckArgs {
  Language language;
  PendingUpdate* pending;
};

webframe::ErrorOr<NativeCheckArgs> native_check_args(const Invocation& call) {
  // Braced initializers evaluate left to right, so a bad language is reported before the state
  // lookup's outcome matters.
  return NativeCheckArgs{TRY(language_arg(call)), TRY(command_state<PendingUpdate>(call))};
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether `text` opens with a URL scheme and its ":".
bool has_scheme(std::string_view text) {
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_letter(text[0])) return false;
  return std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// The parser's reason: an address without a scheme has no base to be
// resolved against.
std::string url_failure(std::string_view text, const Error& error) {
  // Only scheme-less input gets the fixed reason: "", "latest.json" and "/latest.json" all read
  // "relative URL without a base", while an address with a scheme keeps the parser's own message.
  return has_scheme(text) ? error.message() : "relative URL without a base";
}

// The blocking job's own failure (it panicked or was cancelled) and the
// job's error read alike.
template <typename T>
webframe::ErrorOr<T> flatten(webframe::ErrorOr<webframe::ErrorOr<T>> result) {
  // The outer error (the blocking job itself failed) is returned first; otherwise the inner
  // ErrorOr, whether it holds a value or an error, is passed through unchanged.
  if (result.is_error()) return result.release_error();
  return result.release_value();
}

CommandReply check_for_update(const Invocation& call, const Language& language) {
  auto found = call.app().runtime().run_blocking([&] { return fetch_update_manifest(language); });
  // Only a failure of the blocking job lands here; a manifest that offers nothing arrives as an
  // empty optional and also answers null through update_info_answer.
  if (found.is_error()) return Answer::json(nullptr);
  return update_info_answer(found.value());
}

CommandReply check_native_update(const Invocation& call, const NativeCheckArgs& args) {
  const webframe::AppHandle& app = call.app();
  auto builder = TRY(webframe::updater_builder(app));
  // An unset variable keeps the configured endpoints.
  if (auto address = unicode_env(kUpdaterUrlVariable)) {
    // Parsing first lets scheme-less input be reported as "invalid", while addresses that parse
    // but are refused by set_endpoints (the tests show http and file) are reported as "rejected".
    // Both return before any request is made and leave PendingUpdate untouched.
    if (auto parsed = webframe::Url::parse(*address); parsed.is_error())
      return Error("invalid TAVRIN_UPDATER_URL: " + url_failure(*address, parsed.error()));
    if (auto replaced = builder.set_endpoints({*address}); replaced.is_error())
      return Error("rejected TAVRIN_UPDATER_URL: " + replaced.error().message());
    // Logged only after both checks pass, and once per check.
    host_log("Updater endpoint overridden: " + *address);
  }
  // The handle is captured by value because the action runs later, at install time, after this
  // command has answered.
  builder.on_before_exit([app] { stop_backend_before_install(app); });
  auto updater = TRY(std::move(builder).build());
  // flatten merges a failed job and a failed check into one error, returned before the lock is
  // taken, so a failed check keeps the earlier pending update. A null update means nothing newer
  // was found.
  std::shared_ptr<webframe::Update> update = TRY(flatten(app.runtime().run_blocking([&] { return updater.check(); })));

  std::optional<NativeUpdateInfo> info;
  // url stays unset, so the native answer has no url key; German notes are read from the raw
  // manifest JSON.
  if (update) info = NativeUpdateInfo{update->version(), std::nullopt,
                                      localized_notes(update->raw_json(), update->notes(), args.language)};
  {
    // A found update replaces the pending one and a null result clears it; with a poisoned lock
    // nothing is written and the poison error is answered.
    auto pending = args.pending->lock();
    if (!pending) return Error(std::string(kPoisonedPendingUpdate));
    **pending = std::move(update);
  }
  return update_info_answer(info);
}

CommandReply install_native_update(const Invocation& call, PendingUpdate* pending) {
  std::shared_ptr<webframe::Update> update;
  {
    auto guard = pending->lock();
    if (!guard) return Error(std::string(kPoisonedPendingUpdate));
    // Emptying the slot while holding the lock means a failed install leaves nothing pending, so a
    // retry needs a new check.
    update = std::exchange(**guard, nullptr);
  }
  if (!update) return Error(std::string(kNoPendingUpdate));

  const webframe::AppHandle& app = call.app();
  // Decides which received pieces produce a progress event; it is captured by reference for the
  // duration of the blocking call.
  DownloadProgress progress;
  // Returns only when the installation failed: once the installer starts the
  // host ends, and the page gets no answer.
  webframe::Status failed = flatten(app.runtime().run_blocking([&]() -> webframe::Status {
    return update->download_and_install(
        [&](size_t length, std::optional<uint64_t> total) {
          // Emits only when on_piece returns a payload, so most pieces send nothing.
          if (auto payload = progress.on_piece(length, total)) app.emit("update-download-progress", *payload);
        },
        [&] { app.emit("update-download-finished", nullptr); });
  }));
  // release_error turns the failed status into the command's error answer.
  return failed.release_error();
}

}  // namespace

// Logging before kill_backend puts this line ahead of the kill lines on stderr, which the install
// test matches in order.
void stop_backend_before_install(const webframe::AppHandle& app) {
  host_log(kStoppingBackendForUpdate);
  kill_backend(app);
}

std::vector<Command> update_commands() {
  using enum CommandThread;
  using enum CommandGuard;
  // All three use Task and Managed; the tests show that a page off the backend's origin gets
  // "unmanaged webview origin" and no request is made.
  return {
      make_command("check_for_update", Task, Managed, language_arg, check_for_update),
      make_command("check_native_update", Task, Managed, native_check_args, check_native_update),
      make_command("install_native_update", Task, Managed, command_state<PendingUpdate>, install_native_update),
  };
}

}  // namespace tavrin
