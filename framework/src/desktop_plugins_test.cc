// The desktop plugins (dialogs, clipboard, opener, file-system scope) through
// an application over fake windows, with the test doubles as backends.
#include <gtest/gtest.h>

#include <thread>

#include "webframe/clipboard.h"
#include "webframe/dialogs.h"
#include "webframe/fs_scope.h"
#include "webframe/opener.h"
#include "webframe/testing/fake_app.h"
#include "webframe/testing/fake_clipboard.h"
#include "webframe/testing/fake_opener.h"
#include "webframe/testing/scripted_dialogs.h"

namespace webframe {
namespace {

using testing::FakeApp;

// The scripted answers are queued ahead, one per dialog, and the worker's calls consume them in
// order: a path, a cancel, two locations, then yes.
TEST(DialogsTest, BlockingCallsReachTheBackendOffTheMainThread) {
  auto dialogs = std::make_shared<testing::ScriptedDialogs>();
  Builder builder;
  builder.plugin(std::make_shared<DialogPlugin>(dialogs));
  FakeApp app(std::move(builder));
  const AppHandle& handle = app.handle();

  dialogs->choose({std::filesystem::path("/tmp/a.pdf")});
  dialogs->cancel();
  dialogs->choose({std::filesystem::path("/tmp/x"), std::string("file:///tmp/y%20z")});
  dialogs->answer_message_dialog(true);
  FileDialogOptions options;
  options.title = "Open";
  options.filters = {{"Documents", {"pdf"}}};
  FileDialogOptions save;
  save.title = "Save";
  save.file_name = "r.pdf";
  // The calls run on a worker because the dialog functions refuse the main thread.
  std::thread worker([&] {
    auto one = pick_file(handle, options);
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one.value(), ChosenLocation(std::filesystem::path("/tmp/a.pdf")));
    auto cancelled = save_file(handle, save);
    ASSERT_TRUE(cancelled.ok());
    EXPECT_EQ(cancelled.value(), std::nullopt);
    auto several = pick_files(handle, options);
    ASSERT_TRUE(several.ok());
    ASSERT_EQ(several.value()->size(), 2u);
    // The second location is a file URL text, which `local_path` decodes to "/tmp/y z".
    EXPECT_EQ(local_path(several.value()->at(1)), std::filesystem::path("/tmp/y z"));
    MessageDialogOptions question;
    question.message = "Sure?";
    question.buttons = MessageButtons::YesNo;
    auto yes = show_message(handle, question);
    EXPECT_TRUE(yes.ok() && yes.value());
  });
  worker.join();

  // Only the three file dialogs appear here, each with its kind and options; the message dialog is
  // recorded on its own.
  auto requests = dialogs->file_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].kind, FileDialogKind::OpenFile);
  EXPECT_EQ(requests[0].options.filters, options.filters);
  EXPECT_EQ(requests[1].kind, FileDialogKind::Save);
  EXPECT_EQ(requests[1].options.file_name, "r.pdf");
  EXPECT_EQ(requests[2].kind, FileDialogKind::OpenFiles);
  EXPECT_EQ(dialogs->message_requests().at(0).message, "Sure?");

  // Waiting on the main thread would stop the loop that shows the dialog.
  EXPECT_EQ(pick_file(handle, options).error().message(), "a dialog cannot be waited for on the main thread");
  // An application without the dialog plugin answers this error instead of showing anything.
  FakeApp bare;
  std::thread([&] {
    EXPECT_EQ(pick_folder(bare.handle(), {}).error().message(), "the dialog plugin is not registered");
  }).join();
}

// Paths pass through; only file URLs without a host become paths, decoded.
TEST(DialogsTest, LocalPathOnlyForLocalFiles) {
  EXPECT_EQ(local_path(std::filesystem::path("/a b")), std::filesystem::path("/a b"));
  EXPECT_EQ(local_path(std::string("file:///a%20b")), std::filesystem::path("/a b"));
  EXPECT_EQ(local_path(std::string("smb://server/share/a")), std::nullopt);
  EXPECT_EQ(local_path(std::string("file://server/share/a")), std::nullopt);
}

// A failed write reaches no recorded text. A clipboard that cannot be reached still lets the
// application build, and every write then answers the connection error without reaching the
// backend.
TEST(ClipboardTest, WritesThroughThePluginUnlessUnreachable) {
  auto clipboard = std::make_shared<testing::FakeClipboard>();
  Builder builder;
  builder.plugin(std::make_shared<ClipboardPlugin>(clipboard));
  FakeApp app(std::move(builder));
  EXPECT_TRUE(write_clipboard_text(app.handle(), "one").ok());
  clipboard->fail_writes("busy");
  EXPECT_EQ(write_clipboard_text(app.handle(), "two").error().message(), "busy");
  EXPECT_EQ(clipboard->written(), std::vector<std::string>{"one"});

  auto unreachable = std::make_shared<testing::FakeClipboard>();
  unreachable->make_unreachable();
  Builder second;
  second.plugin(std::make_shared<ClipboardPlugin>(unreachable));
  FakeApp app2(std::move(second));  // the application still builds
  EXPECT_EQ(write_clipboard_text(app2.handle(), "x").error().message(), "no clipboard");
  EXPECT_TRUE(unreachable->written().empty());
}

// URLs reach the backend unchanged, case included; a failed open is not recorded, and without the
// plugin each call answers an error.
TEST(OpenerTest, HandsUrlsAndPathsToTheBackend) {
  auto opener = std::make_shared<testing::FakeOpener>();
  Builder builder;
  builder.plugin(std::make_shared<OpenerPlugin>(opener));
  FakeApp app(std::move(builder));
  EXPECT_TRUE(open_url(app.handle(), "https://Example.com/").ok());
  EXPECT_TRUE(open_path(app.handle(), "/data/logs").ok());
  opener->fail("no handler");
  EXPECT_EQ(open_url(app.handle(), "x:y").error().message(), "no handler");
  EXPECT_EQ(opener->opened_urls(), std::vector<std::string>{"https://Example.com/"});
  EXPECT_EQ(opener->opened_paths(), std::vector<std::filesystem::path>{"/data/logs"});
  FakeApp bare;
  EXPECT_EQ(open_url(bare.handle(), "https://example.com/").error().message(), "the opener plugin is not registered");
}

// Only absolute paths can be granted. Per the rows, a grant matches the same path with a doubled
// separator but not one with "." or ".." segments, another case, its parent directory or a
// trailing slash.
TEST(FsScopeTest, GrantsExactAbsolutePathsOnly) {
  Builder builder;
  auto scope = fs_scope_plugin();
  builder.plugin(scope);
  FakeApp app(std::move(builder));
  const AppHandle& handle = app.handle();
  ASSERT_TRUE(allow_file(handle, "/home/u/a.pdf").ok());
  EXPECT_TRUE(allow_file(handle, "relative/a.pdf").is_error());

  struct Row {
    const char* path;
    bool allowed;
  } rows[] = {
      {"/home/u/a.pdf", true},      {"/home/u//a.pdf", true},   {"/home/u/./a.pdf", false},
      {"/home/x/../u/a.pdf", false}, {"/home/u/A.pdf", false},  {"/home/u", false},
      {"/home/u/a.pdf/", false},     {"relative/a.pdf", false}, {"/home/u/b.pdf", false},
  };
  for (const Row& row : rows) EXPECT_EQ(is_path_allowed(handle, row.path), row.allowed) << row.path;

  // Dropped files are granted like chosen ones.
  scope->on_files_dropped(handle, "main", {"/tmp/dropped.docx", "relative"});
  // A dropped absolute path is granted in the same way as a granted file.
  EXPECT_TRUE(is_path_allowed(handle, "/tmp/dropped.docx"));

  // Without the plugin a check answers false rather than an error, while a grant reports that the
  // plugin is missing.
  FakeApp bare;
  EXPECT_FALSE(is_path_allowed(bare.handle(), "/home/u/a.pdf"));
  EXPECT_EQ(allow_file(bare.handle(), "/x").error().message(), "the file-system scope plugin is not registered");
}

}  // namespace
}  // namespace webframe
