// The GTK 3 / WebKitGTK 4.1 windowing side. Everything here runs on the main
// thread unless a method says otherwise.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_core.h"
#include "native_backend.h"
#include "webframe/windowing.h"

namespace webframe::gtk {

class GtkWebWindow;

class GtkWindowing : public Windowing, public detail::CoreAware, public std::enable_shared_from_this<GtkWindowing> {
 public:
  // Initialises GTK and the web context. Fails when there is no display.
  static ErrorOr<std::shared_ptr<GtkWindowing>> create(const AppContext& context);
  ~GtkWindowing() override;

  void attach(std::weak_ptr<detail::AppCore> core) override { core_ = std::move(core); }
  std::shared_ptr<detail::AppCore> core() const { return core_.lock(); }

  // Any thread.
  bool on_main_thread() const override;
  Status post(std::function<void()> job) override;
  void emit(std::string_view event, std::string payload_json) override;
  WindowHandle window(std::string_view label) const override;
  std::vector<WindowHandle> windows() const override;
  Status request_exit(int code) override;

  ErrorOr<WindowHandle> build_window(const WindowRecipe& recipe) override;

  // Runs the loop until an exit request goes through, then ends the process.
  [[noreturn]] void run(RunEventHandler handler);

  // For windows and the schemes.
  WebKitWebContext* web_context() const { return web_context_; }
  const std::string& ipc_key() const { return ipc_key_; }
  std::shared_ptr<GtkWebWindow> window_of(WebKitWebView* view) const;
  void window_destroyed(GtkWebWindow* window);

 private:
  GtkWindowing() = default;
  void handle_exit_request(std::optional<int> code);
  void register_schemes();
  // Hands the event to the scripts of the windows listening to it. Main thread.
  void deliver_event(std::string_view event, const std::string& payload_json);

  std::weak_ptr<detail::AppCore> core_;
  WebKitWebContext* web_context_ = nullptr;
  std::string ipc_key_;
  std::string bridge_global_;
  RunEventHandler handler_;
  int exit_code_ = 0;
  bool quitting_ = false;

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<GtkWebWindow>> windows_;  // guarded by mutex_
  bool accepting_ = true;                                // guarded by mutex_
};

// Runs a GTK callback's body: a panic there ends the process.
void guard_main(const std::function<void()>& body);

}  // namespace webframe::gtk
