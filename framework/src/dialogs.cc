/*
 * Each dialog call first finds the DialogPlugin's backend through `backend_for`, which answers an
 * error when the plugin is missing or the caller is on the main thread, then blocks on that
 * backend. The single-location pickers share `pick_one`, which narrows the backend's list to its
 * first entry; `pick_files` returns the list as the backend gave it.
 */
#include "webframe/dialogs.h"

#include "webframe/url.h"

namespace webframe {
namespace {

ErrorOr<DialogBackend*> backend_for(const AppHandle& app) {
  auto plugin = app.plugin<DialogPlugin>();
  // The plugin check comes first, so a missing plugin is reported even on the main thread.
  if (!plugin) return Error("the dialog plugin is not registered");
  // The dialog runs on the main loop; waiting for it there would stop it.
  if (app.on_main_thread()) return Error("a dialog cannot be waited for on the main thread");
  return &plugin->backend();
}

// A cancelled dialog (no list) and an empty list both become an empty optional; with several
// entries only the first is returned.
ErrorOr<std::optional<ChosenLocation>> pick_one(const AppHandle& app, FileDialogKind kind,
                                                const FileDialogOptions& options) {
  DialogBackend* backend = TRY(backend_for(app));
  auto chosen = TRY(backend->file_dialog(app, kind, options));
  if (!chosen || chosen->empty()) return std::optional<ChosenLocation>();
  return std::optional<ChosenLocation>(std::move(chosen->front()));
}

}  // namespace

std::optional<std::filesystem::path> local_path(const ChosenLocation& location) {
  if (const auto* path = std::get_if<std::filesystem::path>(&location)) return *path;
  return file_url_to_path(std::get<std::string>(location));
}

ErrorOr<std::optional<ChosenLocation>> pick_file(const AppHandle& app, const FileDialogOptions& options) {
  return pick_one(app, FileDialogKind::OpenFile, options);
}

ErrorOr<std::optional<std::vector<ChosenLocation>>> pick_files(const AppHandle& app,
                                                               const FileDialogOptions& options) {
  DialogBackend* backend = TRY(backend_for(app));
  // The backend's answer is returned unchanged, so an empty list stays an empty list here, unlike
  // in `pick_one`.
  return backend->file_dialog(app, FileDialogKind::OpenFiles, options);
}

ErrorOr<std::optional<ChosenLocation>> pick_folder(const AppHandle& app, const FileDialogOptions& options) {
  return pick_one(app, FileDialogKind::OpenFolder, options);
}

ErrorOr<std::optional<ChosenLocation>> save_file(const AppHandle& app, const FileDialogOptions& options) {
  return pick_one(app, FileDialogKind::Save, options);
}

ErrorOr<bool> show_message(const AppHandle& app, const MessageDialogOptions& options) {
  DialogBackend* backend = TRY(backend_for(app));
  return backend->message_dialog(app, options);
}

}  // namespace webframe
