/*
 * Builds and drives one GTK toplevel window holding a WebKit webview: `create` injects the bridge
 * script, applies the recipe, wires the signals and starts loading. Public operations go through
 * `on_main`, which runs the work on the main thread through the core's handle and fails with
 * `kWindowDestroyed` once the owner or core is gone or the destroyed flag is set. Static signal
 * callbacks get the raw window pointer and do their work inside `guard_main`. Navigations are put
 * to the core, page messages go to `handle_ipc_message`, and file drags from other applications
 * pass through `drag_`, whose answers `carry_out` applies. `on_destroy` sets the destroyed flag
 * once and has the windowing forget the window, and a committed load drops the kept byte answers
 * and the page's listeners.
 */
#include "gtk_window.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "bridge_script.h"
#include "gtk_windowing.h"
#include "transports.h"
#include "webframe/json.h"
#include "webframe/url.h"

namespace webframe::gtk {
namespace {

// Scales each 0–255 channel into GDK's 0.0–1.0 range, e.g. red 255 becomes 1.0 and alpha 128 about
// 0.502.
GdkRGBA to_rgba(Color color) {
  return GdkRGBA{color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0};
}

// Colour channels are printed as integers and alpha as a fraction with four decimals, e.g. alpha
// 255 gives `1.0000`; `snprintf` truncates rather than writing past the 128-byte buffer.
std::string css_background(Color color) {
  char css[128];
  std::snprintf(css, sizeof css, "window { background-color: rgba(%u, %u, %u, %.4f); }", color.red, color.green,
                color.blue, color.alpha / 255.0);
  return css;
}

}  // namespace

GtkWebWindow::GtkWebWindow(std::shared_ptr<GtkWindowing> owner, std::string label)
    : owner_(std::move(owner)), label_(std::move(label)) {}

// Only objects this window took its own reference to are released here; `window_` and `view_` are
// not unreferenced.
GtkWebWindow::~GtkWebWindow() {
  if (held_drag_) g_object_unref(held_drag_);
  if (content_) g_object_unref(content_);
  if (background_css_) g_object_unref(background_css_);
}

// Returns the callable's own result type R (an `ErrorOr` or `Status`), so an error raised by the
// handle itself, such as the loop having ended, is rewrapped as R.
template <typename F>
auto GtkWebWindow::on_main(F fn) const {
  using R = decltype(fn());
  auto owner = owner_.lock();
  auto core = owner ? owner->core() : nullptr;
  if (!core) return R(Error(kWindowDestroyed));
  auto result = core->handle().on_main([&]() -> R {
    // Checked inside the main-thread job because destruction also happens on the main thread; a
    // check made before posting could pass and then go stale before the job runs.
    if (destroyed_.load()) return Error(kWindowDestroyed);
    return fn();
  });
  if (result.is_error()) return R(result.release_error());
  return result.release_value();
}

ErrorOr<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create(std::shared_ptr<GtkWindowing> owner,
                                                            const WindowRecipe& recipe,
                                                            const std::string& bridge_global) {
  // The constructor is private, so `make_shared` cannot reach it. Owning through `shared_ptr` from
  // the start lets the callbacks use `shared_from_this` and `weak_from_this`.
  std::shared_ptr<GtkWebWindow> self(new GtkWebWindow(owner, recipe.label));
  auto core = owner->core();

  // The content manager is built first because the web view takes it as a construct-time property.
  self->content_ = webkit_user_content_manager_new();
  // The script carries the bridge global's name and the run's IPC key. Injecting it at document
  // start in the top frame only means it exists before any page script runs, and it is not
  // injected into iframes.
  std::string script = detail::bridge_script(bridge_global, owner->ipc_key());
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(self->content_, user_script);
  // The manager holds the script once added, so the local reference is released.
  webkit_user_script_unref(user_script);
  // Messages sent to this handler arrive through the detailed signal connected in
  // `connect_signals`; a null world name means the page's default script world.
  webkit_user_content_manager_register_script_message_handler_with_reply(self->content_, detail::kMessageHandler,
                                                                        nullptr);

  self->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", owner->web_context(),
                                             "user-content-manager", self->content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(self->view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Any value of the variable, even an empty one, turns the console echo on; only its absence
  // leaves it off.
  if (g_getenv("WEBFRAME_CONSOLE_TO_STDOUT")) webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  if (recipe.webview_background) {
    GdkRGBA rgba = to_rgba(*recipe.webview_background);
    webkit_web_view_set_background_color(self->view_, &rgba);
  }

  self->window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(self->window_), recipe.title.c_str());
  // The recipe's inner size becomes GTK's default size. The user can still resize the window,
  // limited only by the minimum below.
  gtk_window_set_default_size(GTK_WINDOW(self->window_), static_cast<gint>(recipe.inner_size.width),
                              static_cast<gint>(recipe.inner_size.height));
  if (recipe.min_inner_size) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<gint>(recipe.min_inner_size->width);
    geometry.min_height = static_cast<gint>(recipe.min_inner_size->height);
    // Only `GDK_HINT_MIN_SIZE` is passed, so GTK reads just the two minimum fields of the zeroed
    // geometry.
    gtk_window_set_geometry_hints(GTK_WINDOW(self->window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (recipe.center) gtk_window_set_position(GTK_WINDOW(self->window_), GTK_WIN_POS_CENTER);
  if (recipe.window_background) {
    self->background_css_ = gtk_css_provider_new();
    gtk_css_provider_load_from_data(self->background_css_, css_background(*recipe.window_background).c_str(), -1,
                                    nullptr);
    // Application priority puts this rule above the theme's own window background.
    gtk_style_context_add_provider(gtk_widget_get_style_context(self->window_),
                                   GTK_STYLE_PROVIDER(self->background_css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  if (core && core->context.default_window_icon) {
    const Icon& icon = *core->context.default_window_icon;
    // The icon is used only when the buffer holds exactly width × height × 4 bytes (8-bit RGBA);
    // e.g. 32 × 32 needs 4096 bytes. Any other size skips the icon without an error. The product
    // is computed in `size_t`.
    if (icon.rgba.size() == size_t{icon.width} * icon.height * 4) {
      GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                    static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
      gtk_window_set_icon(GTK_WINDOW(self->window_), pixbuf);
      // The pixbuf and the window take their own references, so the local ones are dropped right
      // away.
      g_object_unref(pixbuf);
      g_bytes_unref(bytes);
    }
  }
  gtk_container_add(GTK_CONTAINER(self->window_), GTK_WIDGET(self->view_));
  // Signals are connected before showing and loading, so the first load events and page messages
  // are not missed.
  self->connect_signals();
  gtk_widget_show_all(self->window_);
  gtk_widget_grab_focus(GTK_WIDGET(self->view_));
  // The recipe URL goes through `asset_url` before it is loaded, just as in `navigate`.
  webkit_web_view_load_uri(self->view_, asset_url(recipe.url).c_str());
  return self;
}

void GtkWebWindow::connect_signals() {
  // Signal data is a raw pointer: the windowing keeps the window alive until
  // its widget is destroyed, and no signal of this window fires after that.
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  std::string signal = std::string("script-message-with-reply-received::") + detail::kMessageHandler;
  // The signal detail is the handler name, so only messages posted to `kMessageHandler` reach
  // `on_message`.
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);
  g_signal_connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
  g_signal_connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
  g_signal_connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
  g_signal_connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
}

// Files dragged in from other applications become the framework's drag-drop
// events for the page (with their paths) instead of HTML drops, which carry
// no paths; `FileDragTracker` decides which drags those are. Drags that start
// inside the page, and drags without files, stay the web engine's.
namespace {

// A drag that offers `text/uri-list` is the only kind that can carry file paths.
GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

// A drag qualifies only if its source widget is unknown to this process and it offers a URI list.
// An in-page drag has a source widget, so it is refused even when it carries URIs.
bool is_candidate(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next)
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
  return false;
}

}  // namespace

// The event goes out only if this window's label is among its listeners. The script runs in this
// view alone and its result is ignored. Nothing is sent once the core is gone or the window is
// destroyed.
void GtkWebWindow::emit_drag(const std::string& event, const std::string& payload_json) {
  auto owner = owner_.lock();
  auto core = owner ? owner->core() : nullptr;
  if (!core || destroyed_.load()) return;
  auto listening = core->events.listeners_of(event);
  if (std::find(listening.begin(), listening.end(), label_) == listening.end()) return;
  std::string script = detail::emit_script(core->context.config.bridge_global, event, payload_json);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Steps run in a fixed order: request the URI data, hand dropped paths to the core, emit the page
// event, then finish the drag. The drag is finished only after the paths have been delivered.
void GtkWebWindow::carry_out(GtkWidget* widget, GdkDragContext* context, const detail::DragStep& step, guint time) {
  if (step.request_uris) gtk_drag_get_data(widget, context, uri_list_target(), time);
  if (!step.dropped.empty()) {
    auto owner = owner_.lock();
    if (auto core = owner ? owner->core() : nullptr) core->deliver_file_drop(label_, step.dropped);
  }
  if (step.event) emit_drag(*step.event, step.payload.dump());
  if (step.finish) gtk_drag_finish(context, *step.finish, FALSE, time);
  // Hold the followed drag, so that no later drag can reuse its address.
  auto* current = static_cast<GdkDragContext*>(const_cast<void*>(drag_.current()));
  // When the tracker moves on to a new drag, or stops following any, the old reference is released
  // and the new drag, if there is one, is referenced.
  if (current != held_drag_) {
    if (held_drag_) g_object_unref(held_drag_);
    held_drag_ = current ? GDK_DRAG_CONTEXT(g_object_ref(current)) : nullptr;
  }
}

// The return value says whether this handler took the motion. TRUE marks the point as a drop site
// offering a copy and stops the emission before the web view's own handler runs; FALSE leaves the
// drag to the web engine.
gboolean GtkWebWindow::on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                      gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  bool take = false;
  guard_main([&] {
    detail::DragStep step = self->drag_.motion(context, is_candidate(context), {x, y});
    take = step.take;
    if (take) gdk_drag_status(context, GDK_ACTION_COPY, time);
    self->carry_out(widget, context, step, time);
  });
  return take;
}

void GtkWebWindow::on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  // Drags the tracker does not claim go on to the web view's own `drag-leave` handling.
  if (!self->drag_.leave(context).take) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK also leaves right before a drop; decide once the drop had its chance.
  struct Pending {
    // Held weakly, since the idle callback may run after the window is gone.
    std::weak_ptr<GtkWebWindow> window;
    // Kept only as an address, for the tracker to compare against the drag it follows.
    const void* drag;
  };
  // The destroy notify frees `Pending` even if the source is removed without running, and the
  // callback returns `G_SOURCE_REMOVE` so it runs at most once.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer p) -> gboolean {
        auto* pending = static_cast<Pending*>(p);
        guard_main([&] {
          auto window = pending->window.lock();
          if (!window || window->destroyed()) return;
          detail::DragStep step = window->drag_.settle_leave(pending->drag);
          if (step.event) window->emit_drag(*step.event, step.payload.dump());
        });
        return G_SOURCE_REMOVE;
      },
      new Pending{self->weak_from_this(), context}, +[](gpointer p) { delete static_cast<Pending*>(p); });
}

// Returning `take` tells GTK whether this handler accepted the drop. When it is FALSE, the web
// view handles the drop as an ordinary HTML drop.
gboolean GtkWebWindow::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                    gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  bool take = false;
  guard_main([&] {
    detail::DragStep step = self->drag_.drop(context, {x, y});
    take = step.take;
    self->carry_out(widget, context, step, time);
  });
  return take;
}

void GtkWebWindow::on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                                guint, guint time, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  std::vector<std::string> uris;
  // A selection without URIs leaves the list empty, and the tracker still gets that answer for
  // this drag.
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = list; *uri; ++uri) uris.emplace_back(*uri);
    g_strfreev(list);
  }
  detail::DragStep step = self->drag_.uris(context, uris);
  if (!step.take) return;
  // The emission is stopped only for claimed drags, so the web engine does not also receive data
  // this window asked for.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  guard_main([&] { self->carry_out(widget, context, step, time); });
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  guard_main([&] {
    // `exchange` returns the previous value, so the body runs only for the first destroy signal.
    if (self->destroyed_.exchange(true)) return;
    // Keep ourselves alive while the windowing forgets us.
    auto keep = self->shared_from_this();
    // The content manager lives on until the destructor, so its message handler is cut here to
    // stop `on_message` from reaching this window after destruction.
    g_signal_handlers_disconnect_by_data(self->content_, self);
    if (auto owner = self->owner_.lock()) owner->window_destroyed(self);
  });
}

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer data) {
  // Returning TRUE means the decision was made here; FALSE leaves WebKit's default for that
  // decision type.
  auto* self = static_cast<GtkWebWindow*>(data);
  gboolean handled = FALSE;
  guard_main([&] {
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
        webkit_policy_decision_ignore(decision);
        handled = TRUE;
        return;
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // A response the view cannot show would become a download.
        if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
          webkit_policy_decision_ignore(decision);
          handled = TRUE;
        }
        return;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto owner = self->owner_.lock();
        auto core = owner ? owner->core() : nullptr;
        // With no core left there is no one to ask, so the navigation proceeds under WebKit's
        // default.
        if (!core) return;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // A request without a URI is put to the core as an empty string.
        if (core->consult_navigation(self->label_, uri ? uri : "") == NavigationDecision::Deny) {
          webkit_policy_decision_ignore(decision);
          handled = TRUE;
        }
        return;
      }
      default:
        return;
    }
  });
  return handled;
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document: the old page's listeners and answers are gone with it.
  self->kept_answers_.clear();
  guard_main([&] {
    auto owner = self->owner_.lock();
    if (auto core = owner ? owner->core() : nullptr) core->events.drop_page(self->label_);
  });
}

// Returning null means no new web view is created for a request to open a window.
GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean GtkWebWindow::on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer data) {
  auto* self = static_cast<GtkWebWindow*>(data);
  guard_main([&] {
    if (auto owner = self->owner_.lock()) handle_ipc_message(*owner, *self, message, reply);
  });
  // TRUE always marks the message as handled, so WebKit does not answer it with its own default
  // reply; the reply object is passed on to `handle_ipc_message`.
  return TRUE;
}

uint64_t GtkWebWindow::keep_answer(Bytes bytes) {
  // Tickets start at 1 and only increase, so no ticket is reused during this window's life.
  const uint64_t ticket = next_ticket_++;
  kept_answers_.emplace(ticket, std::move(bytes));
  return ticket;
}

// Each answer can be taken once. An unknown ticket, one already taken, or one dropped by a page
// change all give `nullopt`.
std::optional<Bytes> GtkWebWindow::take_answer(uint64_t ticket) {
  auto kept = kept_answers_.find(ticket);
  if (kept == kept_answers_.end()) return std::nullopt;
  Bytes bytes = std::move(kept->second);
  kept_answers_.erase(kept);
  return bytes;
}

ErrorOr<std::string> GtkWebWindow::url() const {
  return on_main([&]() -> ErrorOr<std::string> {
    const char* uri = webkit_web_view_get_uri(view_);
    // A view with no URI yet reports an empty string rather than an error.
    return std::string(uri ? uri : "");
  });
}

Status GtkWebWindow::navigate(std::string_view url) {
  // The URL is mapped on the caller's thread, before the job is handed to the main thread.
  std::string target = asset_url(url);
  return on_main([&]() -> Status {
    webkit_web_view_load_uri(view_, target.c_str());
    return {};
  });
}

Status GtkWebWindow::show() {
  return on_main([&]() -> Status {
    gtk_widget_show(window_);
    return {};
  });
}

Status GtkWebWindow::unminimize() {
  return on_main([&]() -> Status {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  });
}

Status GtkWebWindow::set_focus() {
  return on_main([&]() -> Status {
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    return {};
  });
}

Status GtkWebWindow::destroy() {
  return on_main([&]() -> Status {
    // This fires the `destroy` signal, so `on_destroy` sets the destroyed flag and the windowing
    // forgets the window.
    gtk_widget_destroy(window_);
    return {};
  });
}

ErrorOr<Theme> GtkWebWindow::theme() const {
  return on_main([&]() -> ErrorOr<Theme> {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return Error("the desktop theme cannot be read");
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
    std::string name = theme_name ? theme_name : "";
    g_free(theme_name);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Dark when the desktop prefers dark or the theme name contains "dark" in any case; e.g.
    // "Adwaita-Dark" lowers to "adwaita-dark" and gives Dark.
    return prefer_dark || name.find("dark") != std::string::npos ? Theme::Dark : Theme::Light;
  });
}

Status GtkWebWindow::set_background_color(Color color) {
  return on_main([&]() -> Status {
    // A recipe without a window background leaves no provider, so one is created and attached on
    // first use.
    if (!background_css_) {
      background_css_ = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(background_css_),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    GError* error = nullptr;
    // Loading new CSS into the provider replaces its previous rule. A parse failure is returned as
    // an Error with GTK's message.
    if (!gtk_css_provider_load_from_data(background_css_, css_background(color).c_str(), -1, &error)) {
      std::string message = error ? error->message : "invalid colour";
      g_clear_error(&error);
      return Error(message);
    }
    return {};
  });
}

Status GtkWebWindow::set_webview_background_color(Color color) {
  return on_main([&]() -> Status {
    GdkRGBA rgba = to_rgba(color);
    webkit_web_view_set_background_color(view_, &rgba);
    return {};
  });
}

}  // namespace webframe::gtk
