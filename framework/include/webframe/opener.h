// Opening URLs and files with the system's default handlers: a web address in
// the browser, a "mailto:" address in the mail program, a folder in the file
// manager. Nothing goes through a shell.
//
//   builder.plugin(webframe::opener_plugin());
//   webframe::Status opened = webframe::open_url(app, "https://example.com/");
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "webframe/app_handle.h"
#include "webframe/plugin.h"
#include "webframe/status.h"

namespace webframe {

// What a window system provides (the native opener or a test double). Both
// calls run on the main thread.
class OpenerBackend {
 public:
  virtual ~OpenerBackend() = default;
  // Hands `url`, exactly as given, to the default handler of its scheme.
  virtual Status open_url(std::string_view url) = 0;
  virtual Status open_path(const std::filesystem::path& path) = 0;
};

class OpenerPlugin : public Plugin {
 public:
  explicit OpenerPlugin(std::shared_ptr<OpenerBackend> backend) : backend_(std::move(backend)) {}
  std::string_view name() const override { return "opener"; }
  OpenerBackend& backend() const { return *backend_; }

 private:
  std::shared_ptr<OpenerBackend> backend_;
};

// The plugin with the native opener (GIO's default applications).
std::shared_ptr<OpenerPlugin> opener_plugin();

// Any thread (the hand-over happens on the main thread). Fail when no opener
// plugin is registered or no handler takes the URL or path.
Status open_url(const AppHandle& app, std::string_view url);
Status open_path(const AppHandle& app, const std::filesystem::path& path);

}  // namespace webframe
