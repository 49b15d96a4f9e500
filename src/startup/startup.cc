#include "startup/startup.h"

#include <optional>
#include <string>

#include "base/uuid.h"
#include "crash/app_version.h"
#include "integration_broker/integration_setting.h"
#include "startup/command_dispatch.h"
#include "startup/run_events.h"
#include "startup/setup_host.h"
#include "state/app_state.h"
#include "storage/data_dir.h"
#include "storage/harden_data_dir.h"
#include "storage/host_log.h"
#include "supervision/launch_config.h"
#include "webframe/builder.h"
#include "webframe/clipboard.h"
#include "webframe/dialogs.h"
#include "webframe/fs_scope.h"
#include "webframe/opener.h"
#include "webframe/single_instance.h"
#include "webframe/thread.h"
#include "webframe/updater.h"
#include "window/main_window.h"
#include "window/navigation_guard.h"

namespace tavrin {

webframe::AppContext build_context_on_thread(const std::function<webframe::AppContext()>& build) {
  std::optional<webframe::AppContext> context;
  auto thread = webframe::Thread::spawn({"app-context", kContextThreadStack}, [&] { context.emplace(build()); });
  if (thread.is_error()) webframe::panic("unable to create thread with 8MiB stack");
  if (!thread.value().join() || !context) {
    stderr_line("The generated application context panicked during creation");
    webframe::exit_after_panic();
  }
  return std::move(*context);
}

int run(const StartupOptions& options) {
  // 1. Nothing starts before the data directory is the current user's alone.
  if (auto prepared = prepare_data_dir(data_dir()); prepared.is_error()) {
    stderr_line("Refusing to start with an unprotected data directory: " + prepared.error().message());
    return kRefusedExitCode;
  }

  // 2. The application context.
  webframe::AppContext context = build_context_on_thread(options.build_context);

  // 3. The version for crash reports and the set-up hook.
  const std::string version = context.config.version.value_or("unknown");
  set_app_version(version);

  // 4. From here on every panic is recorded.
  install_crash_panic_hook(options.record_panic);

  // 5. The endpoint lock shared by the state registry and the navigation guard.
  ManagedOrigin origin;

  // 6. The backend token.
  std::string backend_token = new_uuid_v4();

  // 7. The integration setting and, when it is on, the first integration token.
  bool integration_on = false;
  if (auto store = options.open_credential_store ? options.open_credential_store() : nullptr)
    integration_on = read_integration_enabled(*store);
  auto integration = initial_integration_host(integration_on ? std::optional(new_uuid_v4()) : std::nullopt);
  std::optional<std::string> integration_token = current_integration_token(*integration);

  // 8. The launch identity.
  std::string launch_id = new_uuid_v4();

  // 9. What the set-up hook hands to the backend launcher.
  // The set-up hook takes it over and moves it into the backend launcher.
  LaunchConfig launch{backend_token, launch_id, version, integration_token};

  // 10. Assembly: plugins, state, the command handler, the set-up hook.
  webframe::Builder builder;
  builder.plugin(webframe::single_instance_plugin(data_dir(), focus_existing_instance));
  builder.plugin(webframe::dialog_plugin());
  builder.plugin(webframe::clipboard_plugin());
  builder.plugin(webframe::opener_plugin());
  webframe::add_updater_plugin(builder);
  builder.plugin(webframe::fs_scope_plugin());
  builder.plugin(managed_origin_plugin(origin));
  register_app_state(builder, InitialState{origin, std::move(backend_token), std::move(launch_id), integration});
  builder.invoke_handler(dispatch_command);
  builder.setup([launch = std::move(launch)](const webframe::AppHandle& app) { return setup_host(app, launch); });

  // 11. Build.
  auto app = std::move(builder).build(std::move(context));
  if (app.is_error()) webframe::panic("error while building Tavrin: " + app.error().message());

  // 12. The event loop owns the main thread from here on.
  app.value().run(on_run_event);
}

}  // namespace tavrin
