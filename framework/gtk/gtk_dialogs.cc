// Native dialogs with GTK 3. File dialogs are GtkFileChooserNative, so that a
// desktop portal shows them where one is in use (sandboxes, some desktops);
// elsewhere GTK shows its own chooser. Every dialog is shown without an owner
// window and without a nested loop: the main loop goes on, and the response
// signal hands the answer to the thread that waits for it.
#include <gtk/gtk.h>

#include <future>
#include <memory>

#include "gtk_windowing.h"
#include "webframe/dialogs.h"

namespace webframe::gtk {
namespace {

using FileAnswer = std::optional<std::vector<ChosenLocation>>;

// GTK 3 matches filter patterns case-sensitively, so every letter becomes a
// bracket with both cases: "pdf" gives "*.[pP][dD][fF]".
std::string case_insensitive_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    char lower = static_cast<char>(g_ascii_tolower(c)), upper = static_cast<char>(g_ascii_toupper(c));
    if (lower == upper) {
      pattern.push_back(c);
    } else {
      pattern += {'[', lower, upper, ']'};
    }
  }
  return pattern;
}

// One answer for one waiting thread, however often GTK signals.
template <typename T>
struct Pending {
  std::shared_ptr<std::promise<T>> promise;
  bool answered = false;
  void answer(T value) {
    if (answered) return;
    answered = true;
    promise->set_value(std::move(value));
  }
  static void destroy(gpointer data, GClosure*) { delete static_cast<Pending*>(data); }
};

// Queues `show` (which gets the promise) for the main loop and waits for the
// answer. A dialog that is dropped unanswered (the loop ended) breaks the
// promise.
template <typename T, typename Show>
ErrorOr<T> show_and_wait(const AppHandle& app, Show show) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  TRY(app.run_on_main([promise, show = std::move(show)] { show(promise); }));
  promise.reset();
  try {
    return future.get();
  } catch (const std::future_error&) {
    return Error("the dialog was closed without an answer");
  }
}

FileAnswer chosen_files(GtkFileChooser* chooser) {
  FileAnswer chosen{std::in_place};
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item; item = item->next) {
    GFile* file = G_FILE(item->data);
    if (char* path = g_file_get_path(file)) {
      chosen->emplace_back(std::filesystem::path(path));
      g_free(path);
    } else {
      char* uri = g_file_get_uri(file);
      chosen->emplace_back(std::string(uri));
      g_free(uri);
    }
  }
  g_slist_free_full(files, g_object_unref);
  return chosen;
}

void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending<FileAnswer>*>(data);
  guard_main([&] {
    pending->answer(response == GTK_RESPONSE_ACCEPT ? chosen_files(GTK_FILE_CHOOSER(dialog)) : FileAnswer());
  });
  // The reference `open_file_dialog` made; the signal keeps the dialog alive
  // until this handler returns.
  g_object_unref(dialog);
}

void open_file_dialog(FileDialogKind kind, const FileDialogOptions& options,
                      std::shared_ptr<std::promise<FileAnswer>> promise) {
  GtkFileChooserAction action = kind == FileDialogKind::Save         ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : kind == FileDialogKind::OpenFolder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* native = gtk_file_chooser_native_new(options.title.c_str(), nullptr, action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_file_chooser_set_select_multiple(chooser, kind == FileDialogKind::OpenFiles);
  for (const FileFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions)
      gtk_file_filter_add_pattern(gtk_filter, case_insensitive_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
  if (options.starting_folder) gtk_file_chooser_set_current_folder(chooser, options.starting_folder->c_str());
  if (kind == FileDialogKind::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.file_name) gtk_file_chooser_set_current_name(chooser, options.file_name->c_str());
  }
  g_signal_connect_data(native, "response", G_CALLBACK(on_file_response),
                        new Pending<FileAnswer>{std::move(promise)}, Pending<FileAnswer>::destroy, GConnectFlags(0));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending<bool>*>(data);
  guard_main([&] { pending->answer(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK); });
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void open_message_dialog(const MessageDialogOptions& options, std::shared_ptr<std::promise<bool>> promise) {
  GtkMessageType type = options.level == MessageLevel::Warning ? GTK_MESSAGE_WARNING
                        : options.level == MessageLevel::Error ? GTK_MESSAGE_ERROR
                                                               : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = options.buttons == MessageButtons::YesNo      ? GTK_BUTTONS_YES_NO
                           : options.buttons == MessageButtons::OkCancel ? GTK_BUTTONS_OK_CANCEL
                                                                         : GTK_BUTTONS_OK;
  // "%s": the message is text, never a format.
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GtkDialogFlags(0), type, buttons, "%s", options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), new Pending<bool>{std::move(promise)},
                        Pending<bool>::destroy, GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

class GtkDialogs : public DialogBackend {
 public:
  ErrorOr<FileAnswer> file_dialog(const AppHandle& app, FileDialogKind kind,
                                  const FileDialogOptions& options) override {
    return show_and_wait<FileAnswer>(app, [kind, options](std::shared_ptr<std::promise<FileAnswer>> promise) {
      open_file_dialog(kind, options, std::move(promise));
    });
  }

  ErrorOr<bool> message_dialog(const AppHandle& app, const MessageDialogOptions& options) override {
    return show_and_wait<bool>(app, [options](std::shared_ptr<std::promise<bool>> promise) {
      open_message_dialog(options, std::move(promise));
    });
  }
};

}  // namespace
}  // namespace webframe::gtk

namespace webframe {

std::shared_ptr<DialogPlugin> dialog_plugin() {
  return std::make_shared<DialogPlugin>(std::make_shared<gtk::GtkDialogs>());
}

}  // namespace webframe
