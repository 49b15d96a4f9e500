// The desktop commands through the host's command handler, in an application
// over fake windows with scripted dialogs, a fake clipboard and opener and the
// real file-system scope.
#include "desktop_commands/desktop_commands.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <fstream>

#include "startup/command_dispatch.h"
#include "state/app_state.h"
#include "storage/data_dir.h"
#include "testing/test_temp_dir.h"
#include "testing/text_and_waits.h"
#include "webframe/fs_scope.h"
#include "webframe/testing/fake_app.h"
#include "webframe/testing/fake_clipboard.h"
#include "webframe/testing/fake_opener.h"
#include "webframe/testing/scripted_dialogs.h"

namespace tavrin {
namespace {

using webframe::Answer;
using webframe::ChosenLocation;
using webframe::FileDialogKind;
using webframe::Json;
using testing::read_text;
using webframe::testing::FakeApp;

constexpr const char* kPage = "http://127.0.0.1:4123/workspace";
// A page that is not the managed origin; the guard test sends every command from it.
constexpr const char* kBootPage = "app://localhost/index.html";
// The text every guarded command answers for a page off the managed origin.
constexpr const char* kUnmanaged = "unmanaged webview origin";

// What the page gets: the JSON value or bytes as text, or "error: <text>".
std::string outcome(const Answer& answer) {
  switch (answer.kind) {
    case Answer::Kind::Json:
      return answer.text;
    case Answer::Kind::Bytes:
      return "bytes: " + std::string(answer.bytes.begin(), answer.bytes.end());
    case Answer::Kind::Error:
      return "error: " + answer.text;
  }
  // Reached only for a kind outside the three cases above.
  return "";
}

// Turns a plain string into its JSON text, with quotes and escapes, which is the form a JSON
// answer's text takes.
std::string json_text(const std::string& text) { return Json(text).dump(); }

std::string base64(const std::string& bytes) {
  // sodium_base64_encoded_len counts the terminating NUL as well, so the buffer is one byte longer
  // than the text: 3 bytes give 4 characters in a 5-byte buffer.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

// Each test gets a fresh temporary root_, a command table over desktop_commands, fake dialogs,
// clipboard and opener, the real file-system scope, and one main window on kPage.
class DesktopCommandsTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The downloads source reads downloads_ at each call, so a test can set or clear it after
    // SetUp and the next save dialog follows.
    table_ = std::make_shared<CommandTable>(desktop_commands([this] { return downloads_; }));

    webframe::Builder builder;
    builder.plugin(std::make_shared<webframe::DialogPlugin>(dialogs_));
    builder.plugin(std::make_shared<webframe::ClipboardPlugin>(clipboard_));
    builder.plugin(std::make_shared<webframe::OpenerPlugin>(opener_));
    builder.plugin(webframe::fs_scope_plugin());
    // origin_ is the same object whose endpoint is filled in at the end of SetUp; that endpoint's
    // port 4123 is what makes kPage managed.
    register_app_state(builder, {origin_, "token", "launch", initial_integration_host(std::nullopt)});
    // The handler holds its own copy of the table pointer, so dispatch does not go through the
    // fixture member.
    builder.invoke_handler([table = table_](const webframe::Invocation& call) { return table->dispatch(call); });
    app_ = std::make_unique<FakeApp>(std::move(builder));
    app_->add_window("main", kPage);
    **origin_.endpoint->lock() = BackendEndpoint{"launch", 4123};
  }

  // Sends the command from the main window as the given page and waits up to 120 s. It returns the
  // outcome text, or "<no answer>" after a failed expectation.
  std::string call(const std::string& command, Json args = Json::object(), const std::string& page = kPage) {
    // Generous: the 50 MiB cases take a while on a loaded machine.
    auto answer = app_->call(command, std::move(args), "main", page)->wait(120'000);
    EXPECT_TRUE(answer) << command << " was not answered";
    return answer ? outcome(*answer) : "<no answer>";
  }

  // Creates parent folders and writes the content in binary mode. The default content "data" is 4
  // bytes, which is where the size 4 in the folder listing comes from.
  std::filesystem::path file(const std::string& name, const std::string& content = "data") {
    std::filesystem::path path = root_ / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // Whether the file-system scope now allows the path; this is how the tests see what a pick
  // granted.
  bool granted(const std::filesystem::path& path) { return webframe::is_path_allowed(app_->handle(), path); }

  // The app's export save state, which holds the approval a save dialog gives; the poisoned-state
  // test locks it directly.
  ExportSaveState& save_state() { return app_->handle().state<ExportSaveState>(); }

  std::shared_ptr<webframe::testing::ScriptedDialogs> dialogs_ = std::make_shared<webframe::testing::ScriptedDialogs>();
  std::shared_ptr<webframe::testing::FakeClipboard> clipboard_ = std::make_shared<webframe::testing::FakeClipboard>();
  std::shared_ptr<webframe::testing::FakeOpener> opener_ = std::make_shared<webframe::testing::FakeOpener>();
  // Empty means there is no Downloads folder to start a save dialog in.
  std::optional<std::filesystem::path> downloads_;
  ManagedOrigin origin_;
  std::shared_ptr<CommandTable> table_;
  std::unique_ptr<FakeApp> app_;
};

// ---- Documents ----

TEST_F(DesktopCommandsTest, PickDocumentFileGrantsTheChoiceForTheRead) {
  std::filesystem::path chosen = file("in/report.PDF", "%PDF");
  dialogs_->choose({chosen});
  // The extension list is normalized before the dialog opens: " .PDF" loses its space and dot and
  // is lowercased to "pdf", the second "pdf" is dropped as a duplicate, and "..Docx" becomes
  // "docx".
  EXPECT_EQ(call("pick_document_file", {{"extensions", {" .PDF", "pdf", "..Docx"}}}), json_text(chosen.string()));
  auto request = dialogs_->file_requests().at(0);
  EXPECT_EQ(request.kind, FileDialogKind::OpenFile);
  EXPECT_EQ(request.options.title, "Open document");
  EXPECT_EQ(request.options.filters, (std::vector<webframe::FileFilter>{{"Documents", {"pdf", "docx"}}}));
  EXPECT_FALSE(request.options.starting_folder);
  EXPECT_FALSE(request.options.file_name);
  EXPECT_TRUE(granted(chosen));
  // Only the chosen file is granted, not the folder that holds it.
  EXPECT_FALSE(granted(chosen.parent_path()));
  EXPECT_EQ(call("read_document_file", {{"path", chosen.string()}}), "bytes: %PDF");
  // The file exists and is a pdf, but it was never picked, so the read is refused.
  EXPECT_EQ(call("read_document_file", {{"path", file("other.pdf").string()}}),
            "error: selected file is outside the native grant scope");
}

TEST_F(DesktopCommandsTest, PickDocumentFileOutcomes) {
  // Neither type nor existence is checked when picking.
  dialogs_->choose({root_ / "gone.exe"});
  EXPECT_EQ(call("pick_document_file", {{"extensions", {"pdf"}}}), json_text((root_ / "gone.exe").string()));
  dialogs_->choose({std::string("file://" + root_.string() + "/a%20b.pdf")});
  // A file URL from the dialog is decoded to a local path, with %20 turned into a space.
  EXPECT_EQ(call("pick_document_file", {{"extensions", {"pdf"}}}), json_text((root_ / "a b.pdf").string()));
  dialogs_->cancel();
  // Cancelling answers JSON null, not an error.
  EXPECT_EQ(call("pick_document_file", {{"extensions", {"pdf"}}}), "null");
  dialogs_->choose({std::string("sftp://host/a.pdf")});
  EXPECT_EQ(call("pick_document_file", {{"extensions", {"pdf"}}}), "error: the selected document is not a local file");
  dialogs_->answer_file_dialog(webframe::Error("no display"));
  // The dialog's own error text ("no display") does not reach the page; only the generic message
  // does.
  EXPECT_EQ(call("pick_document_file", {{"extensions", {"pdf"}}}), "error: the native file dialog failed");
  // No scripted answer: the dialog job panics.
  EXPECT_EQ(call("pick_document_file", {{"extensions", {"pdf"}}}), "error: the native file dialog failed");
  // Bad extension lists fail before any dialog.
  size_t dialogs_before = dialogs_->file_requests().size();
  // One unsupported entry rejects the whole list, even though "pdf" alone would pass.
  EXPECT_EQ(call("pick_document_file", {{"extensions", {"pdf", "exe"}}}), "error: unsupported document extension");
  EXPECT_EQ(call("pick_document_file", {{"extensions", Json::array()}}),
            "error: at least one document extension is required");
  // Neither rejected list opened a dialog.
  EXPECT_EQ(dialogs_->file_requests().size(), dialogs_before);
  // A file name that is not UTF-8 reaches the page with U+FFFD.
  dialogs_->choose({root_ / "bad\xFF.pdf"});
  EXPECT_EQ(call("pick_document_file", {{"extensions", {"pdf"}}}), json_text(root_.string() + "/bad\uFFFD.pdf"));
  // The page sees the replaced character, but the grant is on the real byte path.
  EXPECT_TRUE(granted(root_ / "bad\xFF.pdf"));
}

TEST_F(DesktopCommandsTest, PickDocumentFilesKeepsCandidatesInTheDialogsOrder) {
  // A.PDF passes because matching ignores case. "~$report.docx" has an allowed extension but is
  // still left out, and notes.exe is left out by type.
  std::filesystem::path b = file("b.pdf", "12345"), a = file("A.PDF", ""), lock = file("~$report.docx");
  std::filesystem::path exe = file("notes.exe");
  dialogs_->choose({b, exe, a, lock});
  // Candidates come back in the dialog's order (b before A), each with its size read from disk.
  Json expected = Json::array({{{"path", b.string()}, {"size_bytes", 5}}, {{"path", a.string()}, {"size_bytes", 0}}});
  EXPECT_EQ(call("pick_document_files", {{"extensions", {"pdf", "docx"}}}), expected.dump());
  EXPECT_EQ(dialogs_->file_requests().at(0).kind, FileDialogKind::OpenFiles);
  EXPECT_EQ(dialogs_->file_requests().at(0).options.title, "Open documents");
  EXPECT_TRUE(granted(b) && granted(a));
  // Files left out of the answer are not granted either.
  EXPECT_FALSE(granted(exe) || granted(lock));

  dialogs_->choose({exe, lock});
  // When every choice is filtered out, the answer is an empty array.
  EXPECT_EQ(call("pick_document_files", {{"extensions", {"pdf"}}}), "[]");
  dialogs_->cancel();
  // Unlike the single pick, cancelling the multi-file pick answers [] rather than null.
  EXPECT_EQ(call("pick_document_files", {{"extensions", {"pdf"}}}), "[]");
  dialogs_->choose({b, std::string("smb://server/x.pdf")});
  // One non-local entry fails the whole call, even though b is a local pdf.
  EXPECT_EQ(call("pick_document_files", {{"extensions", {"pdf"}}}), "error: a selected document is not a local file");
}

TEST_F(DesktopCommandsTest, PickDocumentFolderListsAndGrantsEveryCandidate) {
  std::filesystem::path folder = root_ / "batch";
  file("batch/b.pdf", "bb");
  file("batch/C.pdf");
  file("batch/a.txt", "");
  file("batch/.x.pdf");
  file("batch/sub/inner.pdf");
  dialogs_->choose({folder});
  // The listing is sorted by bytes, so "C.pdf" comes before "a.txt" and "b.pdf". The hidden .x.pdf
  // is skipped and sub/ is not entered. C.pdf is 4 bytes because it holds the default "data".
  Json expected = Json::array({{{"path", (folder / "C.pdf").string()}, {"size_bytes", 4}},
                               {{"path", (folder / "a.txt").string()}, {"size_bytes", 0}},
                               {{"path", (folder / "b.pdf").string()}, {"size_bytes", 2}}});
  EXPECT_EQ(call("pick_document_folder", {{"extensions", {"pdf", "txt"}}}), expected.dump());
  auto request = dialogs_->file_requests().at(0);
  EXPECT_EQ(request.kind, FileDialogKind::OpenFolder);
  EXPECT_EQ(request.options.title, "Choose a folder of documents");
  // A folder dialog is opened with no filters.
  EXPECT_TRUE(request.options.filters.empty());
  EXPECT_TRUE(granted(folder / "C.pdf") && granted(folder / "a.txt") && granted(folder / "b.pdf"));
  // The folder itself, the hidden file and the nested file are not granted.
  EXPECT_FALSE(granted(folder) || granted(folder / ".x.pdf") || granted(folder / "sub" / "inner.pdf"));

  dialogs_->cancel();
  EXPECT_EQ(call("pick_document_folder", {{"extensions", {"pdf"}}}), "null");
  dialogs_->choose({root_ / "missing"});
  // A path that does not exist fails when the folder is read, not in the dialog.
  EXPECT_EQ(call("pick_document_folder", {{"extensions", {"pdf"}}}), "error: the folder could not be read");
  dialogs_->choose({std::string("sftp://host/folder")});
  EXPECT_EQ(call("pick_document_folder", {{"extensions", {"pdf"}}}),
            "error: the selected folder is not a local directory");
  dialogs_->answer_file_dialog(webframe::Error("no display"));
  EXPECT_EQ(call("pick_document_folder", {{"extensions", {"pdf"}}}), "error: the native folder dialog failed");
}

TEST_F(DesktopCommandsTest, ReadDocumentFileAnswersRawBytes) {
  // The length is given explicitly so that the leading NUL does not end the string; the content is
  // 6 bytes.
  std::string content("\x00\x01\xFFpdf", 6);
  std::filesystem::path path = file("raw.pdf", content);
  dialogs_->choose({path});
  // Picking first is what grants the file for the read below.
  call("pick_document_file", {{"extensions", {"pdf"}}});
  // Called directly instead of through call() so the answer kind can be checked as Bytes and not
  // only as text.
  auto answer = app_->call("read_document_file", Json{{"path", path.string()}}, "main", kPage)->wait();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->kind, Answer::Kind::Bytes);
  EXPECT_EQ(std::string(answer->bytes.begin(), answer->bytes.end()), content);
  // A wrong argument type is refused by the bridge's argument check, with the argument named.
  EXPECT_EQ(call("read_document_file", {{"path", 7}}),
            "error: command read_document_file: expected a string for argument `path`");
}

// ---- Exports ----

TEST_F(DesktopCommandsTest, PickExportPathStartsInTheLastFolderElseDownloads) {
  std::filesystem::path downloads = root_ / "Downloads", last = root_ / "exports";
  std::filesystem::create_directories(downloads);
  file("Downloads/report.pdf");
  // report.pdf and "report (1).pdf" are taken in Downloads, so the name the dialog proposes is
  // "report (2).pdf".
  file("Downloads/report (1).pdf");
  downloads_ = downloads;

  dialogs_->choose({last / "report.pdf"});
  std::filesystem::create_directories(last);
  // Only the last component of a Windows-style path is kept for the proposed name.
  EXPECT_EQ(call("pick_export_path", {{"filename", "C:\\Users\\x\\report.pdf"}}),
            json_text((last / "report.pdf").string()));
  auto first = dialogs_->file_requests().at(0);
  EXPECT_EQ(first.kind, FileDialogKind::Save);
  EXPECT_EQ(first.options.title, "Save");
  // No choice has been made yet, so the first dialog starts in Downloads.
  EXPECT_EQ(first.options.starting_folder, downloads);
  EXPECT_EQ(first.options.file_name, "report (2).pdf");

  // The next dialog starts where the last choice was made.
  dialogs_->cancel();
  EXPECT_EQ(call("pick_export_path", {{"filename", "a:b*c?.pdf"}}), "null");
  EXPECT_EQ(dialogs_->file_requests().at(1).options.starting_folder, last);
  // Each of : * ? is replaced by an underscore: "a:b*c?.pdf" becomes "a_b_c_.pdf".
  EXPECT_EQ(dialogs_->file_requests().at(1).options.file_name, "a_b_c_.pdf");

  // Cancelling kept the last folder; once it is gone, Downloads again; with
  // no Downloads either, no starting folder and the plain safe name.
  std::filesystem::remove_all(last);
  dialogs_->cancel();
  call("pick_export_path", {{"filename", "report.pdf"}});
  EXPECT_EQ(dialogs_->file_requests().at(2).options.starting_folder, downloads);
  downloads_.reset();
  dialogs_->cancel();
  call("pick_export_path", {{"filename", "report.pdf"}});
  EXPECT_EQ(dialogs_->file_requests().at(3).options.starting_folder, std::nullopt);
  EXPECT_EQ(dialogs_->file_requests().at(3).options.file_name, "report.pdf");

  // A name that is only a dot and spaces is refused before any dialog opens; the request count
  // below stays at 4.
  EXPECT_EQ(call("pick_export_path", {{"filename", " . "}}), "error: the artifact name is not usable");
  EXPECT_EQ(dialogs_->file_requests().size(), 4u);
  dialogs_->choose({std::string("sftp://host/x.pdf")});
  // A non-local chosen location is refused.
  EXPECT_EQ(call("pick_export_path", {{"filename", "x.pdf"}}), "error: the chosen location is not a local file");
  dialogs_->answer_file_dialog(webframe::Error("no display"));
  EXPECT_EQ(call("pick_export_path", {{"filename", "x.pdf"}}), "error: the native save dialog failed");
}

TEST_F(DesktopCommandsTest, AnApprovedPathIsWrittenOnceWithOwnerOnlyAccess) {
  std::filesystem::path target = root_ / "out" / "anonymized.txt";
  std::filesystem::create_directories(target.parent_path());
  dialogs_->choose({target});
  ASSERT_EQ(call("pick_export_path", {{"filename", "anonymized.txt"}}), json_text(target.string()));

  Json write{{"path", target.string()}, {"contentsBase64", base64("[PERSON_1] wrote")}};
  // A write to the approved path answers that path.
  EXPECT_EQ(call("write_export_file", write), json_text(target.string()));
  EXPECT_EQ(read_text(target), "[PERSON_1] wrote");
  struct stat info;
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The new file is created with mode 0600, owner read and write only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // The approval is used up by the first write, so the same path is refused the second time.
  EXPECT_EQ(call("write_export_file", write), "error: the destination was not chosen in a save dialog");
  Json elsewhere{{"path", (root_ / "out" / "other.txt").string()}, {"contentsBase64", base64("x")}};
  EXPECT_EQ(call("write_export_file", elsewhere), "error: the destination was not chosen in a save dialog");
  EXPECT_FALSE(std::filesystem::exists(root_ / "out" / "other.txt"));
  // The refused writes neither created the other file nor changed the target.
  EXPECT_EQ(read_text(target), "[PERSON_1] wrote");
}

TEST_F(DesktopCommandsTest, AStrictBase64PayloadIsWrittenAsItsBytes) {
  std::filesystem::path target = root_ / "bytes.bin";
  // All 64 characters of the standard alphabet; 64 characters decode to 48 bytes.
  const std::string every_character = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  struct Row {
    std::string payload;
    std::string bytes;
  } rows[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"/wCACg==", std::string("\xFF\x00\x80\n", 4)},
      {every_character, std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97"
                                    "\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf"
                                    "\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf",
                                    48)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    // Each row picks again because every approval covers one write only.
    dialogs_->choose({target});
    call("pick_export_path", {{"filename", "bytes.bin"}});
    EXPECT_EQ(call("write_export_file", {{"path", target.string()}, {"contentsBase64", row.payload}}),
              json_text(target.string()));
    EXPECT_EQ(read_text(target), row.bytes);
  }
}

TEST_F(DesktopCommandsTest, APayloadThatIsNotStrictBase64UsesTheApprovalUp) {
  std::filesystem::path target = root_ / "x.bin";
  struct Row {
    std::string payload;
    std::string expected;
  } rows[] = {
      {"QUJD\nREVG", "error: the artifact payload was not valid base64"},
      {"QUJDRA", "error: the artifact payload was not valid base64"},
      {"QUJDRA===", "error: the artifact payload was not valid base64"},
      {"QR==", "error: the artifact payload was not valid base64"},  // stray bits
      {"QUJD REVG", "error: the artifact payload was not valid base64"},
      {"QUJD-_==", "error: the artifact payload was not valid base64"},
      {"QUJ=", "error: the artifact payload was not valid base64"},  // stray bits
      {"====", "error: the artifact payload was not valid base64"},
      {"QQ=A", "error: the artifact payload was not valid base64"},
      {"QQ==QUJD", "error: the artifact payload was not valid base64"},
      {"QUJD====", "error: the artifact payload was not valid base64"},
      {"", json_text(target.string())},
      {"QUJDRA==", json_text(target.string())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.payload);
    dialogs_->choose({target});
    call("pick_export_path", {{"filename", "x.bin"}});
    // A refused payload answers an error instead of writing.
    EXPECT_EQ(call("write_export_file", {{"path", target.string()}, {"contentsBase64", row.payload}}), row.expected);
    // Whatever happened, the approval is gone.
    EXPECT_EQ(call("write_export_file", {{"path", target.string()}, {"contentsBase64", ""}}),
              "error: the destination was not chosen in a save dialog");
  }
  // The empty row wrote an empty file, then "QUJDRA==" wrote ABCD.
  EXPECT_EQ(read_text(target), "ABCD");
}

TEST_F(DesktopCommandsTest, ExportSizeLimitAndVanishedFolder) {
  std::filesystem::path target = root_ / "big.bin";
  // 52,428,800 bytes is exactly 50 × 1,048,576, the largest size that is accepted.
  std::string exact(52'428'800, 'x');
  dialogs_->choose({target});
  call("pick_export_path", {{"filename", "big.bin"}});
  EXPECT_EQ(call("write_export_file", {{"path", target.string()}, {"contentsBase64", base64(exact)}}),
            json_text(target.string()));
  EXPECT_EQ(std::filesystem::file_size(target), exact.size());

  // One byte over the limit is refused.
  exact.push_back('x');
  dialogs_->choose({target});
  call("pick_export_path", {{"filename", "big.bin"}});
  EXPECT_EQ(call("write_export_file", {{"path", target.string()}, {"contentsBase64", base64(exact)}}),
            "error: the artifact exceeds the 50 MiB limit");

  std::filesystem::path inside = root_ / "folder" / "a.txt";
  std::filesystem::create_directories(inside.parent_path());
  dialogs_->choose({inside});
  call("pick_export_path", {{"filename", "a.txt"}});
  // The folder is removed after the dialog approved a path inside it.
  std::filesystem::remove_all(inside.parent_path());
  EXPECT_EQ(call("write_export_file", {{"path", inside.string()}, {"contentsBase64", base64("x")}}),
            "error: the chosen folder no longer exists");
  // The refused write does not recreate the folder.
  EXPECT_FALSE(std::filesystem::exists(inside.parent_path()));
}

TEST_F(DesktopCommandsTest, APoisonedSaveStateRefusesBothCommands) {
  try {
    // Throwing while the lock is held leaves the save state poisoned, which both export commands
    // then report.
    auto state = save_state().lock();
    throw std::runtime_error("a holder failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(call("pick_export_path", {{"filename", "a.txt"}}), "error: the save state is unavailable");
  EXPECT_EQ(call("write_export_file", {{"path", "/tmp/a.txt"}, {"contentsBase64", ""}}),
            "error: the save state is unavailable");
  // The poisoned state is found before any dialog opens.
  EXPECT_TRUE(dialogs_->file_requests().empty());
}

// ---- Clipboard, confirmation, links, folders, restart ----

TEST_F(DesktopCommandsTest, ClipboardLimitCountsBytes) {
  // 2,097,152 bytes is exactly 2 MiB and is accepted.
  std::string exact(2'097'152, 'a');
  EXPECT_EQ(call("write_clipboard_text", {{"text", exact}}), "null");
  EXPECT_EQ(call("write_clipboard_text", {{"text", exact + "a"}}), "error: clipboard content exceeds the 2 MiB limit");
  std::string wide;
  for (int i = 0; i < 699'051; ++i) wide += "\u20AC";  // 3 bytes each: 2,097,153
  EXPECT_EQ(call("write_clipboard_text", {{"text", wide}}), "error: clipboard content exceeds the 2 MiB limit");
  EXPECT_EQ(call("write_clipboard_text", {{"text", ""}}), "null");
  // Only the accepted texts reached the clipboard: the 2 MiB text and the empty string.
  EXPECT_EQ(clipboard_->written(), (std::vector<std::string>{exact, ""}));
  clipboard_->fail_writes("owner gone");
  // A failing clipboard write is reported with a generic message.
  EXPECT_EQ(call("write_clipboard_text", {{"text", "x"}}), "error: clipboard write failed");
}

TEST_F(DesktopCommandsTest, ConfirmationAsksYesOrNoInAWarningDialog) {
  dialogs_->answer_message_dialog(true);
  // A message of 16,384 characters is the longest accepted; it is shown whole.
  EXPECT_EQ(call("show_confirmation", {{"message", std::string(16'384, 'm')}}), "true");
  auto asked = dialogs_->message_requests().at(0);
  EXPECT_EQ(asked.title, "Tavrin");
  EXPECT_EQ(asked.message, std::string(16'384, 'm'));
  EXPECT_EQ(asked.level, webframe::MessageLevel::Warning);
  EXPECT_EQ(asked.buttons, webframe::MessageButtons::YesNo);
  dialogs_->answer_message_dialog(false);
  EXPECT_EQ(call("show_confirmation", {{"message", "Leave?"}}), "false");

  EXPECT_EQ(call("show_confirmation", {{"message", ""}}), "error: confirmation message is invalid");
  EXPECT_EQ(call("show_confirmation", {{"message", std::string(16'385, 'm')}}), "error: confirmation message is invalid");
  // The empty and too-long messages opened no dialog.
  EXPECT_EQ(dialogs_->message_requests().size(), 2u);
  dialogs_->answer_message_dialog(webframe::Error("no display"));
  // A failing dialog answers an error rather than true or false.
  EXPECT_EQ(call("show_confirmation", {{"message", "x"}}), "error: the native confirmation dialog failed");
}

TEST_F(DesktopCommandsTest, ExternalLinksOpenAsSentWhenApproved) {
  // An approved URL is opened exactly as sent, with its case kept.
  EXPECT_EQ(call("open_external_url", {{"url", "HTTPS://Tavrin.App/Guide?x=1"}}), "null");
  EXPECT_EQ(call("open_external_url", {{"url", "mailto:support@tavrin.app"}}), "null");
  EXPECT_EQ(call("open_external_url", {{"url", "https://approved\\@evil"}}), "error: external URL is not approved");
  EXPECT_EQ(call("open_external_url", {{"url", "https://tavrin.app/ "}}), "error: external URL is not approved");
  EXPECT_EQ(call("open_external_url", {{"url", "javascript:alert(1)"}}), "error: external URL is not approved");
  // The same mailto address with a query is refused, as are the three above.
  EXPECT_EQ(call("open_external_url", {{"url", "mailto:support@tavrin.app?subject=x"}}),
            "error: external URL is not approved");
  // Refused URLs never reached the opener.
  EXPECT_EQ(opener_->opened_urls(), (std::vector<std::string>{"HTTPS://Tavrin.App/Guide?x=1", "mailto:support@tavrin.app"}));
  opener_->fail("no browser");
  EXPECT_EQ(call("open_external_url", {{"url", "https://tavrin.app/"}}), "error: external URL could not be opened");
}

TEST_F(DesktopCommandsTest, FoldersAreCreatedOpenedAndReported) {
  std::filesystem::path logs = data_dir() / "logs";
  // The logs folder is removed first, so the command has to create it.
  std::filesystem::remove_all(logs);
  EXPECT_EQ(call("open_logs_directory"), json_text(logs.string()));
  EXPECT_TRUE(std::filesystem::is_directory(logs));
  EXPECT_EQ(call("open_logs_directory"), json_text(logs.string()));
  EXPECT_EQ(call("open_data_directory"), json_text(data_dir().string()));
  // Each successful call opens its folder, so logs appears twice.
  EXPECT_EQ(opener_->opened_paths(), (std::vector<std::filesystem::path>{logs, logs, data_dir()}));
  opener_->fail("no file manager");
  EXPECT_EQ(call("open_data_directory"), "error: data directory could not be opened");
  // A file where the log folder should be.
  std::filesystem::remove_all(logs);
  // A plain file in place of the logs folder makes the command fail.
  std::ofstream(logs) << "x";
  EXPECT_EQ(call("open_logs_directory"), "error: data directory is unavailable");
  std::filesystem::remove(logs);
}

TEST_F(DesktopCommandsTest, RestartAnswersThenAsksToExitWithTheRestartCode) {
  EXPECT_EQ(call("restart_application"), "null");
  // The restart flag is already set when the answer arrives.
  EXPECT_TRUE(app_->handle().restart_on_exit());
  app_->drain_main();
  // The exit request is seen only after queued main-loop work runs, so the page is answered before
  // the app asks to exit.
  EXPECT_EQ(app_->exit_requests(), (std::vector<std::optional<int>>{2147483647}));
}

// ---- Guards ----

TEST(DesktopCommandsGuardTest, EveryCommandRefusesPagesOffTheManagedOriginAndDoesNothing) {
  // A separate app with its own fakes, using the host's own command table instead of the
  // fixture's.
  auto dialogs = std::make_shared<webframe::testing::ScriptedDialogs>();
  auto clipboard = std::make_shared<webframe::testing::FakeClipboard>();
  auto opener = std::make_shared<webframe::testing::FakeOpener>();
  ManagedOrigin origin;
  webframe::Builder builder;
  builder.plugin(std::make_shared<webframe::DialogPlugin>(dialogs));
  builder.plugin(std::make_shared<webframe::ClipboardPlugin>(clipboard));
  builder.plugin(std::make_shared<webframe::OpenerPlugin>(opener));
  builder.plugin(webframe::fs_scope_plugin());
  register_app_state(builder, {origin, "token", "launch", initial_integration_host(std::nullopt)});
  builder.invoke_handler(dispatch_command);  // the host's own table
  FakeApp app(std::move(builder));
  // The window's page is the boot page, which is never the managed origin.
  app.add_window("main", kBootPage);

  const std::pair<const char*, Json> calls[] = {
      {"pick_document_file", {{"extensions", {"pdf"}}}},
      {"pick_document_files", {{"extensions", {"pdf"}}}},
      {"pick_document_folder", {{"extensions", {"pdf"}}}},
      {"read_document_file", {{"path", "/etc/hostname"}}},
      {"pick_export_path", {{"filename", "a.pdf"}}},
      {"write_export_file", {{"path", "/tmp/a.pdf"}, {"contentsBase64", ""}}},
      {"write_clipboard_text", {{"text", "x"}}},
      {"show_confirmation", {{"message", "x"}}},
      {"open_external_url", {{"url", "https://tavrin.app/"}}},
      {"open_logs_directory", Json::object()},
      {"open_data_directory", Json::object()},
      {"restart_application", Json::object()},
  };
  // The first pass runs with no endpoint stored. The later pages run after the endpoint is set to
  // port 4123, and are still refused: one is on the wrong port, the other on localhost instead of
  // 127.0.0.1.
  for (const char* page : {kBootPage, "http://127.0.0.1:4124/", "http://localhost:4123/"}) {
    if (std::string(page) != kBootPage) **origin.endpoint->lock() = BackendEndpoint{"launch", 4123};
    for (const auto& [command, args] : calls) {
      auto answer = app.call(command, args, "main", page)->wait();
      ASSERT_TRUE(answer) << command;
      EXPECT_EQ(outcome(*answer), std::string("error: ") + kUnmanaged) << command << " from " << page;
    }
  }
  // A missing argument fails in the bridge first, even from the right page.
  auto missing = app.call("write_clipboard_text", Json::object(), "main", "http://127.0.0.1:4123/")->wait();
  // The missing-argument error is returned before the origin check.
  EXPECT_EQ(outcome(*missing), "error: command write_clipboard_text: missing required argument `text`");
  // No refused or malformed call reached a dialog, the clipboard, the opener or the exit path.
  EXPECT_TRUE(dialogs->file_requests().empty());
  EXPECT_TRUE(dialogs->message_requests().empty());
  EXPECT_TRUE(clipboard->written().empty());
  EXPECT_TRUE(opener->opened_urls().empty());
  EXPECT_TRUE(opener->opened_paths().empty());
  EXPECT_FALSE(app.handle().restart_on_exit());
  app.drain_main();
  EXPECT_TRUE(app.exit_requests().empty());
}

}  // namespace
}  // namespace tavrin
