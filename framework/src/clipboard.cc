/*
 * The clipboard plugin connects its backend at init but keeps a failed connection as an error
 * instead of failing the build; from then on every write answers that error, and
 * `write_clipboard_text` runs the write on the main thread.
 */
#include "webframe/clipboard.h"

namespace webframe {

Status ClipboardPlugin::init(const AppHandle&) {
  // Init succeeds even when the connection fails, so the application still builds.
  if (Status connected = backend_->connect(); connected.is_error()) unreachable_ = connected.release_error();
  return {};
}

Status ClipboardPlugin::write_text(std::string_view text) {
  if (unreachable_) return *unreachable_;
  return backend_->write_text(text);
}

Status write_clipboard_text(const AppHandle& app, std::string_view text) {
  auto plugin = app.plugin<ClipboardPlugin>();
  if (!plugin) return Error("the clipboard plugin is not registered");
  // TRY unwraps a failure of `on_main` itself; otherwise the write's own Status is returned.
  return TRY(app.on_main([&] { return plugin->write_text(text); }));
}

}  // namespace webframe
