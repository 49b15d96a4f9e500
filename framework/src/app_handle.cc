/*
 * AppHandle is a thin wrapper around a shared AppCore, so copies of a handle all reach the same
 * state and keep it alive. The accessors return references straight into the core's fields.
 * Window, main-thread and exit operations are passed on to the core's windowing object. Restarting
 * sets the core's restart flag and then asks the loop to end, so the core's finish step restarts
 * the process. When the loop can no longer take that request, the handle cleans up and re-executes
 * the process itself.
 */
#include "webframe/app_handle.h"

#include <unistd.h>

#include <cstdio>

#include "app_core.h"
#include "command_line.h"

namespace webframe {

AppHandle::AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}

const AppContext& AppHandle::context() const { return core_->context; }
const PackageInfo& AppHandle::package_info() const { return core_->context.package; }
TaskRuntime& AppHandle::runtime() const { return core_->runtime; }
const StateRegistry& AppHandle::states() const { return core_->states; }
const std::vector<std::shared_ptr<Plugin>>& AppHandle::plugins() const { return core_->plugins; }

void AppHandle::emit(std::string_view event, const Json& payload) const {
  // Serialized compactly (indent -1), with non-ASCII left unescaped. The replace handler turns
  // invalid UTF-8 into U+FFFD instead of throwing.
  core_->windowing->emit(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool AppHandle::on_main_thread() const { return core_->windowing->on_main_thread(); }

Status AppHandle::run_on_main(std::function<void()> job) const { return core_->windowing->post(std::move(job)); }

WindowHandle AppHandle::get_window(std::string_view label) const { return core_->windowing->window(label); }

std::vector<WindowHandle> AppHandle::windows() const { return core_->windowing->windows(); }

ErrorOr<WindowHandle> AppHandle::build_window(const WindowRecipe& recipe) const {
  auto windowing = core_->windowing;
  // Runs on the main thread through on_main, which from another thread waits for the loop to drain
  // the job. The lambda reads the local copy of the windowing pointer rather than
  // core_->windowing.
  auto result = on_main([&] { return windowing->build_window(recipe); });
  if (result.is_error()) return result.release_error();
  return result.release_value();
}

Status AppHandle::exit(int code) const { return core_->windowing->request_exit(code); }

void AppHandle::restart(int exit_code) const {
  set_restart_on_exit();
  // An accepted exit lets the loop end normally, and finish then restarts because the flag is set.
  // When the request fails, for example once the loop has ended, the clean-up and the re-exec
  // happen here.
  if (exit(exit_code).ok()) return;
  cleanup_before_exit();
  restart_now();
}

void AppHandle::set_restart_on_exit() const { core_->restart_requested.store(true); }
bool AppHandle::restart_on_exit() const { return core_->restart_requested.load(); }
void AppHandle::cleanup_before_exit() const { core_->cleanup_before_exit(); }

void AppHandle::restart_now() const {
  // The same image takes over the process, so no second instance ever meets
  // this one; descriptors it should not inherit are close-on-exec.
  std::vector<std::string> args = detail::own_command_line();
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // execv replaces the process image, so any stdio output still buffered would be lost without
  // this flush.
  std::fflush(nullptr);
  // execv returns only when it fails, and an empty command line skips it. Either way the process
  // ends through _exit(0), which runs no atexit handlers.
  if (!args.empty()) execv("/proc/self/exe", argv.data());
  _exit(0);
}

}  // namespace webframe
