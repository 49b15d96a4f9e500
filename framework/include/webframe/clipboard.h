// The system clipboard: write a text as its text content.
//
//   builder.plugin(webframe::clipboard_plugin());
//   webframe::Status written = webframe::write_clipboard_text(app, "copied");
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "webframe/app_handle.h"
#include "webframe/plugin.h"
#include "webframe/status.h"

namespace webframe {

// What a window system provides (the native clipboard or a test double).
// Both calls run on the main thread.
class ClipboardBackend {
 public:
  virtual ~ClipboardBackend() = default;
  // Reaches the system clipboard, once, when the application is built.
  virtual Status connect() = 0;
  virtual Status write_text(std::string_view text) = 0;
};

class ClipboardPlugin : public Plugin {
 public:
  explicit ClipboardPlugin(std::shared_ptr<ClipboardBackend> backend) : backend_(std::move(backend)) {}
  std::string_view name() const override { return "clipboard"; }
  // A clipboard that cannot be reached does not stop the application; the
  // writes fail instead.
  Status init(const AppHandle&) override;
  // Main thread.
  Status write_text(std::string_view text);

 private:
  std::shared_ptr<ClipboardBackend> backend_;
  std::optional<Error> unreachable_;
};

// The plugin with the native (GTK) clipboard.
std::shared_ptr<ClipboardPlugin> clipboard_plugin();

// Any thread (the write happens on the main thread). Fails when no clipboard
// plugin is registered, when it could not reach the clipboard at start-up, or
// when the write fails.
Status write_clipboard_text(const AppHandle& app, std::string_view text);

}  // namespace webframe
