// One toplevel window holding one webview.
#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "file_drag.h"
#include "webframe/invocation.h"
#include "webframe/window.h"

namespace webframe::gtk {

class GtkWindowing;

class GtkWebWindow : public Window, public std::enable_shared_from_this<GtkWebWindow> {
 public:
  // Main thread. Builds the window and starts loading the recipe's URL.
  static ErrorOr<std::shared_ptr<GtkWebWindow>> create(std::shared_ptr<GtkWindowing> owner,
                                                       const WindowRecipe& recipe, const std::string& bridge_global);
  ~GtkWebWindow() override;

  const std::string& label() const override { return label_; }
  ErrorOr<std::string> url() const override;
  Status navigate(std::string_view url) override;
  Status show() override;
  Status unminimize() override;
  Status set_focus() override;
  Status destroy() override;
  ErrorOr<Theme> theme() const override;
  Status set_background_color(Color color) override;
  Status set_webview_background_color(Color color) override;

  // Main thread.
  WebKitWebView* view() const { return view_; }
  bool destroyed() const { return destroyed_.load(); }
  // Byte answers to message calls, kept for the page to fetch through the
  // scheme (a message reply carries JSON only) and dropped with the page.
  uint64_t keep_answer(Bytes bytes);
  std::optional<Bytes> take_answer(uint64_t ticket);

 private:
  GtkWebWindow(std::shared_ptr<GtkWindowing> owner, std::string label);
  template <typename F>
  auto on_main(F fn) const;
  void connect_signals();

  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint time, gpointer self);
  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint x, gint y, guint time, gpointer self);
  static void on_drag_data(GtkWidget*, GdkDragContext*, gint x, gint y, GtkSelectionData*, guint info, guint time,
                           gpointer self);
  // Sends a drag-drop event to this window's page only.
  void emit_drag(const std::string& event, const std::string& payload_json);
  // Does what the drag tracker answered for one signal.
  void carry_out(GtkWidget* widget, GdkDragContext* context, const detail::DragStep& step, guint time);

  std::weak_ptr<GtkWindowing> owner_;
  const std::string label_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkCssProvider* background_css_ = nullptr;
  std::atomic<bool> destroyed_{false};
  std::map<uint64_t, Bytes> kept_answers_;
  uint64_t next_ticket_ = 1;

  // File drags from other applications over the webview (main thread).
  detail::FileDragTracker drag_;
  GdkDragContext* held_drag_ = nullptr;
};

}  // namespace webframe::gtk
