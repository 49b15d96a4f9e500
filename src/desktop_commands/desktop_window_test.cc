// The desktop commands in a real window with the real GTK dialogs: a page on
// the managed origin (served from window_test_pages/ on 127.0.0.1) picks and
// reads a document, saves an export and asks for a confirmation; this program
// plays the user in each dialog and judges what the page reports. Exits 0
// when everything held, 1 otherwise, 77 (skipped) without a display.
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "startup/command_dispatch.h"
#include "state/app_state.h"
#include "testing/text_and_waits.h"
#include "testing/window_harness.h"
#include "webframe/arguments.h"
#include "webframe/builder.h"
#include "webframe/clipboard.h"
#include "webframe/dialogs.h"
#include "webframe/fs_scope.h"
#include "webframe/opener.h"
#include "webframe/testing/page_server.h"

namespace tavrin {
namespace {

using testing::expect;
using testing::read_text;
using webframe::Json;

// Written to the document file, and expected back when the page reads it.
const std::string kDocumentContent = "%PDF-1.7 scanned letter";

// The paths the simulated user and judge share.
struct Scene {
  std::filesystem::path root;
  std::filesystem::path document;  // the file the user opens
  std::filesystem::path exports;   // where the user saves
};

// The user: answers each dialog as it appears, checking what it offers.
class User {
 public:
  explicit User(Scene scene) : scene_(std::move(scene)) {}

  // Called every 50 ms on the main loop.
  void look() {
    // ticks_ counts look calls; respond uses it to space repeated answers.
    ++ticks_;
    // Answering a dialog destroys it: hold every window while looking.
    GList* toplevels = gtk_window_list_toplevels();
    // Each window gets an extra reference so that a dialog destroyed by a response stays valid
    // until g_list_free_full drops the references.
    for (GList* item = toplevels; item; item = item->next) g_object_ref(item->data);
    for (GList* item = toplevels; item; item = item->next) {
      GtkWindow* window = GTK_WINDOW(item->data);
      // Hidden windows are skipped.
      if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
      std::string title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
      // Dialogs are recognized by type and title: "Open document", "Save" and "Tavrin" are the
      // titles the commands give them.
      if (GTK_IS_FILE_CHOOSER_DIALOG(window) && title == "Open document") open_document(GTK_FILE_CHOOSER(window));
      if (GTK_IS_FILE_CHOOSER_DIALOG(window) && title == "Save") save_export(GTK_FILE_CHOOSER(window));
      if (GTK_IS_MESSAGE_DIALOG(window) && title == "Tavrin") confirm(GTK_MESSAGE_DIALOG(window));
    }
    g_list_free_full(toplevels, g_object_unref);
  }

 private:
  // Works in two phases: the first tick checks the filter and selects the file, and later ticks
  // accept once the chooser reports that file as selected.
  void open_document(GtkFileChooser* chooser) {
    if (!selecting_) {
      GSList* filters = gtk_file_chooser_list_filters(chooser);
      bool one_filter = g_slist_length(filters) == 1;
      std::string description;
      if (one_filter) {
        GVariant* variant = gtk_file_filter_to_gvariant(GTK_FILE_FILTER(filters->data));
        gchar* text = g_variant_print(variant, FALSE);
        description = text;
        g_free(text);
        g_variant_unref(variant);
      }
      g_slist_free(filters);
      // The filter's GVariant print has to show a single filter named Documents with glob patterns
      // matching both cases of pdf and txt.
      expect(one_filter && description == "('Documents', [(0, '*.[pP][dD][fF]'), (0, '*.[tT][xX][tT]')])",
             "the open dialog offers one filter \"Documents\" of both cases: " + description);
      expect(!gtk_file_chooser_get_select_multiple(chooser), "the open dialog takes one file");
      // The document's name is in capitals: only a filter that ignores case shows it.
      gtk_file_chooser_set_filename(chooser, scene_.document.c_str());
      selecting_ = true;
      return;
    }
    // The folder loads in the background; answer once the file is selected.
    gchar* selected = gtk_file_chooser_get_filename(chooser);
    // No selection, or any other file, means the folder is still loading, so this tick does
    // nothing.
    bool ready = selected && scene_.document == selected;
    g_free(selected);
    if (ready) respond(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  }

  // The first tick checks the proposed name and overwrite confirmation, then moves to the exports
  // folder and types saved.txt; the next tick accepts.
  void save_export(GtkFileChooser* chooser) {
    if (!moved_) {
      gchar* name = gtk_file_chooser_get_current_name(chooser);
      expect(name && std::string(name) == "report_.pdf", "the save dialog proposes the safe name report_.pdf");
      g_free(name);
      expect(gtk_file_chooser_get_do_overwrite_confirmation(chooser), "the save dialog asks before replacing a file");
      gtk_file_chooser_set_current_folder(chooser, scene_.exports.c_str());
      gtk_file_chooser_set_current_name(chooser, "saved.txt");
      moved_ = true;
      return;
    }
    respond(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  }

  void confirm(GtkMessageDialog* dialog) {
    // The message is checked once, while a response is sent on every tick and respond throttles
    // it.
    if (!checked_message_) check_message(dialog);
    respond(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
  }

  void check_message(GtkMessageDialog* dialog) {
    checked_message_ = true;
    gchar* text = nullptr;
    GtkMessageType type;
    g_object_get(dialog, "text", &text, "message-type", &type, nullptr);
    expect(text && std::string(text) == "Leave the detection run?", "the confirmation shows the message as sent");
    expect(type == GTK_MESSAGE_WARNING, "the confirmation is a warning");
    g_free(text);
  }

  // A file chooser holds an answer back while it still loads a folder, so
  // the answer is given again, half a second apart, while the dialog stays.
  void respond(GtkDialog* dialog, int response) {
    // Answers at least 10 ticks apart: after a response at tick 30, the next one can come at tick
    // 40.
    if (last_response_ && ticks_ - *last_response_ < 10) return;
    last_response_ = ticks_;
    gtk_dialog_response(dialog, response);
  }

  Scene scene_;
  int ticks_ = 0;
  // One timestamp shared by all dialogs, since they appear one after another.
  std::optional<int> last_response_;
  bool selecting_ = false, moved_ = false, checked_message_ = false;
};

// The page reports each step as an object with ok and value; an object with no ok counts as not
// answered.
bool answered(const Json& outcome, const Json& value) { return outcome.value("ok", false) && outcome["value"] == value; }

void judge(const Json& r, const Scene& scene) {
  expect(answered(r["picked"], scene.document.string()), "the picked path reaches the page: " + r["picked"].dump());
  std::vector<uint8_t> bytes(kDocumentContent.begin(), kDocumentContent.end());
  expect(answered(r["read"], Json(bytes)), "the granted document is read as raw bytes");
  std::filesystem::path saved = scene.exports / "saved.txt";
  expect(answered(r["savePath"], saved.string()), "the chosen export path reaches the page: " + r["savePath"].dump());
  expect(answered(r["written"], saved.string()), "the export is written to it");
  expect(read_text(saved) == "exported text", "the file holds the decoded export");
  struct stat info;
  // The export has to be created with mode 0600.
  expect(::stat(saved.c_str(), &info) == 0 && (info.st_mode & 0777) == 0600, "the new file is the user's alone");
  expect(answered(r["confirmed"], true), "Yes in the confirmation answers true");
  // A successful copy answers null; the real clipboard is then read back to compare.
  expect(answered(r["copied"], nullptr), "2 MiB of text are copied");
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  std::string expected;
  // 1,048,576 copies of "ä", 2 bytes each in UTF-8, make 2,097,152 bytes, exactly the 2 MiB limit.
  for (int i = 0; i < 1048576; ++i) expected += "\u00e4";
  expect(copied && copied == expected, "the clipboard holds the text");
  g_free(copied);
}

int run() {
  if (!testing::display_available()) return testing::kSkippedExitCode;
  Scene scene;
  // The process id in the name gives each run its own root, and anything left from an earlier run
  // with that name is removed.
  scene.root = std::filesystem::temp_directory_path() / ("desktop-window-test-" + std::to_string(::getpid()));
  std::filesystem::remove_all(scene.root);
  std::filesystem::create_directories(scene.root / "documents");
  std::filesystem::create_directories(scene.root / "exports");
  scene.document = scene.root / "documents" / "SCAN.PDF";
  scene.exports = scene.root / "exports";
  std::ofstream(scene.document, std::ios::binary) << kDocumentContent;

  auto server = webframe::testing::PageServer::start(WINDOW_TEST_PAGES_DIR);
  if (server.is_error()) {
    std::printf("FAIL page server: %s\n", server.error().message().c_str());
    return 1;
  }
  // The stored endpoint uses the page server's port, so the served page counts as the managed
  // origin.
  ManagedOrigin origin;
  **origin.endpoint->lock() = BackendEndpoint{"launch", server.value()->port()};

  auto user = std::make_shared<User>(scene);
  webframe::Builder builder;
  builder.plugin(webframe::dialog_plugin())
      .plugin(webframe::clipboard_plugin())
      .plugin(webframe::opener_plugin())
      .plugin(webframe::fs_scope_plugin());
  register_app_state(builder, {origin, "token", "launch", initial_integration_host(std::nullopt)});
  // Only "report" is handled here: it judges the page's results, removes the scene and exits with
  // the verdict. Every other command goes to the host's table.
  builder.invoke_handler([scene](const webframe::Invocation& call) {
    if (call.command() != "report") return dispatch_command(call);
    auto results = webframe::json_arg(call, "results");
    // Missing or unreadable results are judged as an empty Json, so every check fails.
    judge(results.ok() ? results.value() : Json(), scene);
    call.resolve(nullptr);
    std::filesystem::remove_all(scene.root);
    (void)call.app().exit(testing::verdict());
    return true;
  });
  builder.setup([user](const webframe::AppHandle&) {
    // The watchdog bounds the whole run at 100 s, in case a dialog is never answered.
    testing::start_watchdog(std::chrono::seconds(100));
    // Polls the toplevel windows every 50 ms on the main loop; 10 ticks are the half second
    // between responses.
    g_timeout_add(
        50,
        +[](gpointer data) -> gboolean {
          static_cast<User*>(data)->look();
          return G_SOURCE_CONTINUE;
        },
        user.get());
    return webframe::Status{};
  });
  // Opens index.html from the page server in a real window, with the bridge exposed under the
  // given global.
  return testing::run_window_app(
      std::move(builder), testing::window_test_context({.url = server.value()->url("index.html"),
                                                        .identifier = "app.tavrin.native-window-test",
                                                        .title = "desktop commands window test",
                                                        .bridge_global = "__DESKTOP_TEST_IPC__"}));
}

}  // namespace
}  // namespace tavrin

// run_main runs the test and turns its result into the exit code: 0 passed, 1 failed, 77 skipped.
int main() { return webframe::run_main(tavrin::run); }
