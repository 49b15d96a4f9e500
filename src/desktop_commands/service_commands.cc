/*
 * Registers the host's service commands for the page: copying text to the clipboard, a yes/no
 * warning dialog, opening an approved external link, opening the logs or data folder, and
 * restarting the application. Each handler checks its argument first and turns any platform
 * failure into a fixed error message. The confirmation is registered as a task and shows its
 * dialog on the blocking pool; the others are registered for the main thread.
 */
#include "desktop_commands/service_commands.h"

#include <system_error>

#include "base/utf8.h"
#include "desktop_commands/external_links.h"
#include "desktop_commands/run_dialog.h"
#include "storage/data_dir.h"
#include "storage/host_log.h"
#include "webframe/arguments.h"
#include "webframe/clipboard.h"
#include "webframe/dialogs.h"
#include "webframe/opener.h"
#include "window/app_config.h"

namespace tavrin {
namespace {

using webframe::Answer;
using webframe::Error;
using webframe::Invocation;

// 2 MiB is 2 * 1024 * 1024 bytes; a text of exactly that size is still accepted.
constexpr size_t kClipboardLimit = 2'097'152;      // bytes of UTF-8
// 16 KiB; a message of exactly that size passes, while an empty one is rejected too.
constexpr size_t kConfirmationLimit = 16'384;      // bytes of UTF-8

CommandReply write_clipboard_text(const Invocation& call, const std::string& text) {
  if (text.size() > kClipboardLimit) return Error("clipboard content exceeds the 2 MiB limit");
  if (webframe::write_clipboard_text(call.app(), text).is_error()) return Error("clipboard write failed");
  return Answer::json(nullptr);
}

CommandReply show_confirmation(const Invocation& call, const std::string& message) {
  if (message.empty() || message.size() > kConfirmationLimit) return Error("confirmation message is invalid");
  webframe::MessageDialogOptions options;
  options.title = kProductName;
  options.message = message;
  options.level = webframe::MessageLevel::Warning;
  options.buttons = webframe::MessageButtons::YesNo;
  const webframe::AppHandle& app = call.app();
  // No time limit: the task waits for the user.
  bool confirmed = TRY(run_dialog(
      call, [&] { return webframe::show_message(app, options); }, "the native confirmation dialog failed"));
  // Answers the dialog's boolean result to the page.
  return Answer::json(confirmed);
}

CommandReply open_external_url(const Invocation& call, const std::string& url) {
  // The allow-list check comes first, so nothing unapproved reaches the system's link handler.
  if (!is_approved_external_url(url)) return Error("external URL is not approved");
  // The text as the page sent it, not a normalised form.
  if (webframe::open_url(call.app(), url).is_error()) return Error("external URL could not be opened");
  return Answer::json(nullptr);
}

CommandReply open_data_subdirectory(const Invocation& call, const std::filesystem::path& folder) {
  std::error_code error;
  // Missing parent folders are created as well; a folder that already exists is no error.
  std::filesystem::create_directories(folder, error);
  if (error) return Error("data directory is unavailable");
  if (webframe::open_path(call.app(), folder).is_error()) return Error("data directory could not be opened");
  // Answers the opened folder's path as text.
  return Answer::json(path_text(folder));
}

CommandReply restart_application(const Invocation& call) {
  // Answered first: the exit request posted next reaches the loop after the
  // answer, which this way still gets to the page. The dispatcher's own
  // answer afterwards is ignored.
  call.resolve(nullptr);
  // The application restarts with kRestartExitCode, after the answer above has been queued.
  call.app().restart(kRestartExitCode);
  return Answer::json(nullptr);
}

}  // namespace

std::vector<Command> service_commands() {
  using enum CommandThread;
  using enum CommandGuard;
  return {
      make_command(
          "write_clipboard_text", Main, Managed,
          [](const Invocation& call) { return webframe::string_arg(call, "text"); }, write_clipboard_text),
      make_command(
          "show_confirmation", Task, Managed,
          [](const Invocation& call) { return webframe::string_arg(call, "message"); }, show_confirmation),
      make_command(
          "open_external_url", Main, Managed,
          [](const Invocation& call) { return webframe::string_arg(call, "url"); }, open_external_url),
      make_command("open_logs_directory", Main, Managed,
                   [](const Invocation& call) { return open_data_subdirectory(call, logs_dir()); }),
      make_command("open_data_directory", Main, Managed,
                   [](const Invocation& call) { return open_data_subdirectory(call, data_dir()); }),
      make_command("restart_application", Main, Managed, restart_application),
  };
}

}  // namespace tavrin
