/*
 * Registers four page commands that run as tasks. Three of them open a native dialog for one file,
 * several files or a folder, turn each choice into a local path, grant it with
 * `webframe::allow_file` and report it. The fourth reads a path back. Each picker first normalizes
 * the page's extension list, which then drives the dialog filter or the candidate test. A read
 * passes only when `webframe::is_path_allowed` accepts the path, so the pickers' grants are what
 * make a later read possible.
 */
#include "desktop_commands/document_commands.h"

#include <sys/stat.h>

#include "base/utf8.h"
#include "desktop_commands/document_folder.h"
#include "desktop_commands/document_read.h"
#include "desktop_commands/document_types.h"
#include "desktop_commands/run_dialog.h"
#include "webframe/arguments.h"
#include "webframe/dialogs.h"
#include "webframe/fs_scope.h"

namespace tavrin {
namespace {

using webframe::Answer;
using webframe::ChosenLocation;
using webframe::Error;
using webframe::ErrorOr;
using webframe::Invocation;
using webframe::Json;

using Extensions = std::vector<std::string>;

// A null `filter` leaves the filters untouched, as the folder dialog needs, while a list becomes
// one filter named "Documents".
webframe::FileDialogOptions dialog_options(std::string title, const Extensions* filter) {
  webframe::FileDialogOptions options;
  options.title = std::move(title);
  if (filter) options.filters = {{"Documents", *filter}};
  return options;
}

// A chosen or listed file as the page gets it; its size follows links and is
// 0 when it cannot be read.
Json picked_document(const std::filesystem::path& path) {
  struct stat info;
  // A failed stat yields 0 instead of an error, so one unreadable size never fails a whole pick.
  uint64_t size = ::stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  return Json{{"path", path_text(path)}, {"size_bytes", size}};
}

ErrorOr<Extensions> extensions_arg(const Invocation& call) { return webframe::string_array_arg(call, "extensions"); }

// Answers the chosen path as a JSON string, or JSON null when the dialog returns no choice.
CommandReply pick_document_file(const Invocation& call, const Extensions& requested) {
  Extensions extensions = TRY(normalize_extensions(requested));
  const webframe::AppHandle& app = call.app();
  auto options = dialog_options("Open document", &extensions);
  auto chosen = TRY(run_dialog(call, [&] { return webframe::pick_file(app, options); }, "the native file dialog failed"));
  if (!chosen) return Answer::json(nullptr);
  auto path = webframe::local_path(*chosen);
  if (!path) return Error("the selected document is not a local file");
  // Neither type nor size is checked here: the read checks both.
  if (webframe::allow_file(app, *path).is_error()) return Error("the selected document could not be granted");
  // The grant comes before the answer, so the page never receives a path whose grant failed.
  return Answer::json(path_text(*path));
}

// Answers an array of {path, size_bytes} objects, empty when nothing was chosen. One non-local
// choice or failed grant fails the whole call, and files granted before it stay granted.
CommandReply pick_document_files(const Invocation& call, const Extensions& requested) {
  Extensions extensions = TRY(normalize_extensions(requested));
  const webframe::AppHandle& app = call.app();
  auto options = dialog_options("Open documents", &extensions);
  auto chosen = TRY(run_dialog(call, [&] { return webframe::pick_files(app, options); }, "the native file dialog failed"));
  Json documents = Json::array();
  if (!chosen) return Answer::json(documents);
  for (const ChosenLocation& location : *chosen) {
    auto path = webframe::local_path(location);
    if (!path) return Error("a selected document is not a local file");
    // Files of other types, hidden files and lock files are left out quietly.
    if (!is_supported_document(*path, extensions)) continue;
    if (webframe::allow_file(app, *path).is_error()) return Error("a selected document could not be granted");
    documents.push_back(picked_document(*path));
  }
  return Answer::json(documents);
}

CommandReply pick_document_folder(const Invocation& call, const Extensions& requested) {
  Extensions extensions = TRY(normalize_extensions(requested));
  const webframe::AppHandle& app = call.app();
  auto options = dialog_options("Choose a folder of documents", nullptr);
  auto chosen =
      TRY(run_dialog(call, [&] { return webframe::pick_folder(app, options); }, "the native folder dialog failed"));
  if (!chosen) return Answer::json(nullptr);
  auto folder = webframe::local_path(*chosen);
  if (!folder) return Error("the selected folder is not a local directory");
  // Listing reads the directory and lstats every entry, so it goes through `run_blocking`. The
  // outer result tells whether that run failed, and the inner one carries the listing's own error,
  // such as the folder limit.
  auto listed = app.runtime().run_blocking([&] { return list_document_folder(*folder, extensions); });
  if (listed.is_error()) return Error("the folder could not be listed");
  std::vector<std::filesystem::path> paths = TRY(listed.release_value());
  // Only the listed files are granted, never the folder.
  Json documents = Json::array();
  for (const auto& path : paths) {
    if (webframe::allow_file(app, path).is_error()) return Error("a document in the folder could not be granted");
    documents.push_back(picked_document(path));
  }
  return Answer::json(documents);
}

// Answers the file's bytes as a binary reply. The path comes from the page, and either its given
// spelling or its canonical form must be allowed.
CommandReply read_document_file(const Invocation& call, const std::string& path) {
  const webframe::AppHandle& app = call.app();
  CheckedDocument document =
      TRY(check_document(path, [&](const std::filesystem::path& p) { return webframe::is_path_allowed(app, p); }));
  // Only the read goes through `run_blocking`; it reopens the canonical path and confirms the
  // device and inode that the checks recorded.
  auto read = app.runtime().run_blocking([&] { return read_document_blocking(document); });
  if (read.is_error()) return Error("the native file read failed");
  return Answer::binary(TRY(read.release_value()));
}

}  // namespace

// Each command runs as a `Task` under the `Managed` guard and pairs an argument parser with its
// handler. The read takes a `path` string in place of the extension list.
std::vector<Command> document_commands() {
  using enum CommandThread;
  using enum CommandGuard;
  return {
      make_command("pick_document_file", Task, Managed, extensions_arg, pick_document_file),
      make_command("pick_document_files", Task, Managed, extensions_arg, pick_document_files),
      make_command("pick_document_folder", Task, Managed, extensions_arg, pick_document_folder),
      make_command(
          "read_document_file", Task, Managed,
          [](const Invocation& call) { return webframe::string_arg(call, "path"); }, read_document_file),
  };
}

}  // namespace tavrin
