/*
 * Owns the GTK main loop, one shared WebKit context with a persistent profile and the asset and
 * IPC URI schemes, and the list of live windows. Other threads reach the loop through `post`,
 * which queues jobs as idle sources until an exit has been accepted. Callbacks here run inside
 * `guard_main`, which ends the process after a caught panic. Events go to each listening window by
 * evaluating a script in its view. `run` builds the configured windows and runs setup from its
 * first job, then blocks in `gtk_main` until `handle_exit_request` quits the loop; that request
 * comes from `request_exit`, a termination signal, or the last window closing.
 */
#include "gtk_windowing.h"

#include <sys/random.h>

#include <cstdio>
#include <thread>

#include "bridge_script.h"
#include "gtk_window.h"
#include "termination_signals.h"
#include "transports.h"
#include "webframe/panic.h"

namespace webframe {
namespace gtk {
namespace {

// Set by `create`; `on_main_thread` compares against it, and before `create` runs the default id
// matches no thread.
std::thread::id g_main_thread;

// 32 random bytes in hex: the key that admits a page call for this run.
ErrorOr<std::string> make_ipc_key() {
  unsigned char bytes[32];
  size_t filled = 0;
  // Loops over short reads and retries on EINTR; any other failure returns the errno as an error.
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(errno, "getrandom");
    }
    filled += static_cast<size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  // Each byte becomes two lowercase hex digits, high nibble first, e.g. 0xA7 gives "a7", making a
  // 64-character key.
  for (unsigned char b : bytes) {
    key.push_back(kHex[b >> 4]);
    key.push_back(kHex[b & 0x0F]);
  }
  return key;
}

// Boxed on the heap because an idle source passes only a `gpointer`.
struct Job {
  std::function<void()> run;
};

gboolean run_job(gpointer data) {
  guard_main(static_cast<Job*>(data)->run);
  // Removing the source after one run makes each job run once; `drop_job`, the destroy notify,
  // then frees it.
  return G_SOURCE_REMOVE;
}

void drop_job(gpointer data) { delete static_cast<Job*>(data); }

}  // namespace

void guard_main(const std::function<void()>& body) {
  // A panic caught in `body` ends the process instead of unwinding into GTK's C frames.
  if (!catch_panic(body)) exit_after_panic();
}

ErrorOr<std::shared_ptr<GtkWindowing>> GtkWindowing::create(const AppContext& context) {
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    // An unset or empty `DISPLAY` is named as such in the message.
    return Error(std::string("cannot open display: ") + (display && *display ? display : "(DISPLAY is not set)"));
  }
  // The thread that initialises GTK becomes the main thread for every later `on_main_thread`
  // check.
  g_main_thread = std::this_thread::get_id();
  std::shared_ptr<GtkWindowing> windowing(new GtkWindowing());
  windowing->ipc_key_ = TRY(make_ipc_key());
  windowing->bridge_global_ = context.config.bridge_global;

  // A persistent profile (cookies, local storage) named after the
  // application, in the user's data and cache folders.
  std::string identifier = context.config.identifier.empty() ? "webframe" : context.config.identifier;
  // An empty identifier falls back to "webframe", so the profile folders always have a name.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), identifier.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  windowing->web_context_ = webkit_web_context_new_with_website_data_manager(data_manager);
  // The context holds the data manager, so the local reference is released.
  g_object_unref(data_manager);
  windowing->register_schemes();
  // Downloads are refused: the application saves files only through its own
  // commands.
  g_signal_connect(windowing->web_context_, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     // Every download is cancelled as soon as it starts.
                     webkit_download_cancel(download);
                   }),
                   nullptr);
  return windowing;
}

GtkWindowing::~GtkWindowing() = default;

void GtkWindowing::register_schemes() {
  using Handler = void (*)(GtkWindowing&, WebKitURISchemeRequest*);
  // Each registration holds the windowing weakly, beside its handler.
  struct Registration {
    std::weak_ptr<GtkWindowing> windowing;
    Handler handle;
  };
  const std::pair<std::string_view, Handler> schemes[] = {{kAssetScheme, handle_asset_request},
                                                          {kIpcScheme, handle_ipc_request}};
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  // Each scheme gets one heap `Registration`, which the web context frees through the destroy
  // notify. A request is served only while the windowing is still alive.
  for (const auto& [scheme, handle] : schemes) {
    std::string name(scheme);
    webkit_web_context_register_uri_scheme(
        web_context_, name.c_str(),
        +[](WebKitURISchemeRequest* request, gpointer data) {
          auto* registration = static_cast<Registration*>(data);
          guard_main([&] {
            if (auto self = registration->windowing.lock()) registration->handle(*self, request);
          });
        },
        new Registration{weak_from_this(), handle}, +[](gpointer data) { delete static_cast<Registration*>(data); });
    // Marked secure and CORS-enabled, so pages on these schemes count as secure contexts and can
    // make cross-origin requests to them.
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

bool GtkWindowing::on_main_thread() const { return std::this_thread::get_id() == g_main_thread; }

Status GtkWindowing::post(std::function<void()> job) {
  // The lock orders this check against `handle_exit_request` clearing `accepting_`; once that
  // happens, jobs are refused with `kLoopEnded` instead of being queued.
  std::lock_guard lock(mutex_);
  if (!accepting_) return Error(kLoopEnded);
  g_idle_add_full(G_PRIORITY_DEFAULT, run_job, new Job{std::move(job)}, drop_job);
  return {};
}

void GtkWindowing::emit(std::string_view event, std::string payload_json) {
  // On the main thread the event goes out at once, in order with the answers
  // given there; from elsewhere it is carried over.
  if (on_main_thread()) return deliver_event(event, payload_json);
  // Held weakly so a queued event does not keep the windowing alive.
  auto self = weak_from_this();
  (void)post([self, event = std::string(event), payload = std::move(payload_json)] {
    if (auto windowing = self.lock()) windowing->deliver_event(event, payload);
  });
}

void GtkWindowing::deliver_event(std::string_view event, const std::string& payload_json) {
  auto core = this->core();
  if (!core) return;
  std::string script;
  for (const std::string& label : core->events.listeners_of(event)) {
    auto target = std::static_pointer_cast<GtkWebWindow>(window(label));
    if (!target || target->destroyed()) continue;
    // The script is built once, and only if at least one listening window is still open.
    if (script.empty()) script = detail::emit_script(bridge_global_, event, payload_json);
    webkit_web_view_evaluate_javascript(target->view(), script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  }
}

WindowHandle GtkWindowing::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_)
    if (window->label() == label && !window->destroyed()) return window;
  return nullptr;
}

std::vector<WindowHandle> GtkWindowing::windows() const {
  std::lock_guard lock(mutex_);
  std::vector<WindowHandle> open;
  for (const auto& window : windows_)
    if (!window->destroyed()) open.push_back(window);
  return open;
}

std::shared_ptr<GtkWebWindow> GtkWindowing::window_of(WebKitWebView* view) const {
  std::lock_guard lock(mutex_);
  for (const auto& window : windows_)
    if (window->view() == view && !window->destroyed()) return window;
  return nullptr;
}

ErrorOr<WindowHandle> GtkWindowing::build_window(const WindowRecipe& recipe) {
  // Labels must be unique among open windows, so lookups by label find one window.
  if (window(recipe.label)) return Error("a window labelled " + recipe.label + " already exists");
  auto window = TRY(GtkWebWindow::create(shared_from_this(), recipe, bridge_global_));
  std::lock_guard lock(mutex_);
  windows_.push_back(window);
  return std::static_pointer_cast<Window>(window);
}

void GtkWindowing::window_destroyed(GtkWebWindow* destroyed) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    // Erased under the lock; the last-window test reads the list in the same locked section.
    std::erase_if(windows_, [&](const auto& window) { return window.get() == destroyed; });
    last = windows_.empty();
  }
  if (auto core = this->core()) core->events.drop_page(destroyed->label());
  // Closing the last window asks to exit, without an exit code; the request
  // is delivered after the destruction has finished.
  if (last && !quitting_) (void)post([self = weak_from_this()] {
    if (auto windowing = self.lock()) windowing->handle_exit_request(std::nullopt);
  });
}

Status GtkWindowing::request_exit(int code) {
  return post([self = weak_from_this(), code] {
    if (auto windowing = self.lock()) windowing->handle_exit_request(code);
  });
}

// Runs on the main thread. The run handler may prevent the exit, and then nothing changes. Once
// quitting, later requests are ignored.
void GtkWindowing::handle_exit_request(std::optional<int> code) {
  auto core = this->core();
  if (!core || quitting_) return;
  RunEvent event = RunEvent::exit_requested(code);
  core->deliver_run_event(event, handler_);
  if (event.exit_prevented()) return;
  quitting_ = true;
  // From here on the process is ending: a termination signal ends it at once
  // instead of waiting for a loop that no longer runs.
  restore_termination_signals();
  // A request without a code, such as the last window closing, exits with 0.
  exit_code_ = code.value_or(0);
  {
    std::lock_guard lock(mutex_);
    // From here `post` refuses new jobs.
    accepting_ = false;
  }
  gtk_main_quit();
}

void GtkWindowing::run(RunEventHandler handler) {
  handler_ = std::move(handler);
  auto core = this->core();
  if (!core) panic("the application is gone");
  // A termination signal takes the same way out as closing the last window,
  // with the shell's status for a signalled process (128 + its number).
  watch_termination_signals([self = weak_from_this()](int signal) {
    // e.g. SIGTERM (15) requests exit code 143.
    if (auto windowing = self.lock()) windowing->handle_exit_request(128 + signal);
  });
  // Windows and the set-up hook come once the loop runs.
  (void)post([this, core] {
    for (const WindowRecipe& recipe : core->context.config.windows) {
      auto window = build_window(recipe);
      if (window.is_error()) panic("cannot create window " + recipe.label + ": " + window.error().message());
    }
    core->run_setup();
  });
  // Blocks until `handle_exit_request` calls `gtk_main_quit`.
  gtk_main();
  // Gets the code chosen by the accepted exit request, or 0 if none set one.
  core->finish(exit_code_, handler_);
}

}  // namespace gtk

namespace detail {

ErrorOr<NativeBackend> create_native_backend(const AppContext& context) {
  auto windowing = TRY(gtk::GtkWindowing::create(context));
  NativeBackend backend;
  // The loop closure holds the windowing shared, so it stays alive for the whole run.
  backend.run_loop = [windowing](RunEventHandler handler) { windowing->run(std::move(handler)); };
  backend.windowing = std::move(windowing);
  return backend;
}

}  // namespace detail
}  // namespace webframe
