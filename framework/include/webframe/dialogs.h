// Native dialogs: open one file, several files or a folder, save a file, and
// message boxes with an answer.
//
// Register the plugin, then call the blocking functions from a thread that
// may wait (a blocking job of the task runtime), never from the main thread:
// the main loop keeps running and shows the dialog while the caller waits.
//
//   builder.plugin(webframe::dialog_plugin());
//   auto chosen = app.runtime().run_blocking([&] {
//     return webframe::pick_file(app, {.title = "Open", .filters = {{"Documents", {"pdf"}}}});
//   });
//
// Dialogs have no owner window, so they never block a window's input.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "webframe/app_handle.h"
#include "webframe/plugin.h"
#include "webframe/status.h"

namespace webframe {

// One filter of a file dialog: its name and the extensions of the files it
// shows (without dots, letters matched regardless of case).
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct FileDialogOptions {
  std::string title;
  std::vector<FileFilter> filters;
  std::optional<std::filesystem::path> starting_folder;
  // The file name the save dialog proposes.
  std::optional<std::string> file_name;
};

enum class FileDialogKind { OpenFile, OpenFiles, OpenFolder, Save };

// A location the user chose: a local path, or the URI of a location that has
// none (a remote share, a virtual file system).
using ChosenLocation = std::variant<std::filesystem::path, std::string>;

// The chosen location's local path: the path itself, or the path of a local
// "file:" URI; none for any other location.
std::optional<std::filesystem::path> local_path(const ChosenLocation& location);

enum class MessageLevel { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageDialogOptions {
  std::string title;
  // Shown as plain text, exactly as given.
  std::string message;
  MessageLevel level = MessageLevel::Info;
  MessageButtons buttons = MessageButtons::Ok;
};

// What a window system provides: the seam between the plugin and the native
// dialogs (or a test double). Both calls block until the user answers and are
// never made on the main thread.
class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  // The chosen locations (one for every kind but OpenFiles); none when the
  // user cancelled.
  virtual ErrorOr<std::optional<std::vector<ChosenLocation>>> file_dialog(const AppHandle& app, FileDialogKind kind,
                                                                          const FileDialogOptions& options) = 0;
  // True when the user gave the affirmative answer (Ok or Yes).
  virtual ErrorOr<bool> message_dialog(const AppHandle& app, const MessageDialogOptions& options) = 0;
};

class DialogPlugin : public Plugin {
 public:
  explicit DialogPlugin(std::shared_ptr<DialogBackend> backend) : backend_(std::move(backend)) {}
  std::string_view name() const override { return "dialog"; }
  DialogBackend& backend() const { return *backend_; }

 private:
  std::shared_ptr<DialogBackend> backend_;
};

// The plugin with the native (GTK) dialogs.
std::shared_ptr<DialogPlugin> dialog_plugin();

// The blocking calls. Each fails when no dialog plugin is registered, when
// called on the main thread, or when the dialog cannot be shown (the event
// loop has ended, for instance).
// One existing file; none when cancelled.
ErrorOr<std::optional<ChosenLocation>> pick_file(const AppHandle& app, const FileDialogOptions& options);
// Existing files, in the dialog's order; none when cancelled.
ErrorOr<std::optional<std::vector<ChosenLocation>>> pick_files(const AppHandle& app, const FileDialogOptions& options);
// One folder; none when cancelled.
ErrorOr<std::optional<ChosenLocation>> pick_folder(const AppHandle& app, const FileDialogOptions& options);
// A file to write (the dialog asks before an existing file is replaced);
// none when cancelled.
ErrorOr<std::optional<ChosenLocation>> save_file(const AppHandle& app, const FileDialogOptions& options);
// True when the user gave the affirmative answer.
ErrorOr<bool> show_message(const AppHandle& app, const MessageDialogOptions& options);

}  // namespace webframe
