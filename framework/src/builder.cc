/*
 * Builder collects plugins, one command handler, a setup hook and the first error recorded, and
 * `build` consumes it into an App. `build` creates the native backend and its event loop, then
 * hands both to `build_over`; `TEST_build_with` passes a given windowing and no loop, so such an
 * App panics in `run`. `build_over` makes the core, attaches it to a core-aware windowing,
 * prepares the assets, then initialises the plugins in registration order, and the first plugin
 * that fails ends the build with its error.
 */
#include "webframe/builder.h"

#include "app_core.h"
#include "native_backend.h"

namespace webframe {

Builder::Builder() = default;
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

Builder& Builder::plugin(std::shared_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

// Only the first error is kept; later ones are dropped, and `build` reports it before creating
// anything.
void Builder::record(Status status) {
  if (status.is_error() && !first_error_) first_error_ = status.release_error();
}

ErrorOr<App> Builder::build(AppContext context) && {
  // Checked before the native backend is created, so a recorded error stops the build without one.
  if (first_error_) return *first_error_;
  auto backend = TRY(detail::create_native_backend(context));
  auto run_loop = backend.run_loop;
  return build_over(std::move(context), std::move(backend.windowing), std::move(run_loop));
}

ErrorOr<App> Builder::TEST_build_with(AppContext context, std::shared_ptr<Windowing> windowing) && {
  return build_over(std::move(context), std::move(windowing), nullptr);
}

ErrorOr<App> Builder::build_over(AppContext context, std::shared_ptr<Windowing> windowing,
                                 std::function<void(RunEventHandler)> run_loop) {
  // Checked again here so the test path, which skips `build`, reports a recorded error too.
  if (first_error_) return *first_error_;
  auto core = std::make_shared<detail::AppCore>(std::move(context), std::move(states_), std::move(plugins_),
                                                std::move(handler_), std::move(setup_));
  core->windowing = std::move(windowing);
  // Only a windowing that implements CoreAware is given the core; any other is used as it is.
  if (auto* attach = dynamic_cast<detail::CoreAware*>(core->windowing.get())) attach->attach(core);
  if (core->context.assets) core->context.assets->prepare_assets();
  AppHandle handle = core->handle();
  // Plugins are initialised in the order `plugin` was called, each with the same handle.
  for (const auto& plugin : core->plugins) {
    Status status = plugin->init(handle);
    if (status.is_error()) return status.release_error();
  }
  return App(std::move(handle), std::move(run_loop));
}

// Never returns: either the loop runs for the rest of the process or this panics, at once when the
// App was built without a loop.
void App::run(RunEventHandler handler) {
  if (!run_loop_) panic("this application has no event loop");
  run_loop_(std::move(handler));
  panic("the event loop returned");
}

}  // namespace webframe
