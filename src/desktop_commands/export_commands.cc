/*
 * Saves an export in two commands that share one ExportSaveState. pick_export_path cleans the
 * page's proposed name, opens the native save dialog in the last used folder or else the Downloads
 * folder, and records the chosen local path as approved. write_export_file must come afterwards:
 * it removes that path from the approved set before anything else, then decodes the base64
 * payload, checks its size and writes it on the blocking pool. So each approval allows one write
 * attempt, whether it succeeds or not.
 */
#include "desktop_commands/export_commands.h"

#include <glib.h>
#include <sys/stat.h>

#include <array>
#include <string_view>

#include "base/owner_only_file.h"
#include "base/utf8.h"
#include "desktop_commands/document_types.h"
#include "desktop_commands/export_name.h"
#include "desktop_commands/run_dialog.h"
#include "state/app_state.h"
#include "webframe/arguments.h"
#include "webframe/dialogs.h"

namespace tavrin {
namespace {

using webframe::Answer;
using webframe::Error;
using webframe::ErrorOr;
using webframe::Invocation;

constexpr const char* kSaveStateUnavailable = "the save state is unavailable";
// 50 MiB of decoded content, the documents' own limit; exactly this size is
// written.
constexpr size_t kExportSizeLimit = kDocumentSizeLimit;

// stat follows symbolic links, so a link to a folder counts; a missing path, a plain file or any
// stat failure gives false.
bool is_existing_directory(const std::filesystem::path& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

struct PickArgs {
  std::string filename;
  ExportSaveState* state;
};

ErrorOr<PickArgs> pick_args(const Invocation& call) {
  return PickArgs{TRY(webframe::string_arg(call, "filename")), TRY(command_state<ExportSaveState>(call))};
}

struct WriteArgs {
  std::string path;
  // Into the call's arguments, which outlive the command: an export is tens
  // of megabytes of text.
  std::string_view contents_base64;
  ExportSaveState* state;
};

ErrorOr<WriteArgs> write_args(const Invocation& call) {
  return WriteArgs{TRY(webframe::string_arg(call, "path")), TRY(webframe::string_view_arg(call, "contentsBase64")),
                   TRY(command_state<ExportSaveState>(call))};
}

// Answers null when the user cancels, else the chosen path as text, which is then approved for one
// write_export_file call.
CommandReply pick_export_path(const Invocation& call, const PickArgs& args, const DownloadsFolder& downloads) {
  // A proposed name that cannot be made usable fails here, before any dialog is shown or the state
  // is touched.
  std::string safe_name = TRY(safe_export_name(args.filename));
  std::optional<std::filesystem::path> last_folder;
  {
    // The last folder is copied out and the lock is dropped at the end of this block, so the lock
    // is not held while the dialog waits for the user.
    auto state = args.state->lock();
    if (!state) return Error(kSaveStateUnavailable);
    last_folder = (*state)->last_folder;
  }
  // The last folder is only a preference: one that is gone is passed over.
  std::optional<std::filesystem::path> start;
  if (last_folder && is_existing_directory(*last_folder)) {
    start = last_folder;
  } else if (auto fallback = downloads(); fallback && is_existing_directory(*fallback)) {
    start = fallback;
  }

  webframe::FileDialogOptions options;
  options.title = "Save";
  options.starting_folder = start;
  // With report.pdf already in the start folder, the dialog presets report (1).pdf; without a
  // start folder, only the cleaned name is given.
  options.file_name = start ? preset_export_name(*start, safe_name) : safe_name;
  const webframe::AppHandle& app = call.app();
  std::optional<webframe::ChosenLocation> chosen =
      TRY(run_dialog(call, [&] { return webframe::save_file(app, options); }, "the native save dialog failed"));
  if (!chosen) return Answer::json(nullptr);
  auto path = webframe::local_path(*chosen);
  if (!path) return Error("the chosen location is not a local file");

  // Locked again after the dialog: if the state is gone by now, nothing is approved and the page
  // gets an error.
  auto state = args.state->lock();
  if (!state) return Error(kSaveStateUnavailable);
  (*state)->last_folder = path->has_parent_path() ? std::optional(path->parent_path()) : std::nullopt;
  (*state)->approved_paths.insert(*path);
  return Answer::json(path_text(*path));
}

// Standard base64 with padding, nothing else: no white space, no missing or
// extra "=", no stray bits in the last character. Decoded by table, a group
// of four characters at a time: an export of tens of megabytes must not keep
// the save waiting.
ErrorOr<std::vector<uint8_t>> decode_strict_base64(std::string_view text) {
  static const std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> values;
    values.fill(-1);
    const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) values[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    return values;
  }();
  const Error invalid("the artifact payload was not valid base64");
  // An empty text passes every check and decodes to no bytes.
  if (text.size() % 4 != 0) return invalid;
  size_t padding = 0;
  // Only the last two characters are checked for '='; one that appears earlier gets -1 from the
  // table and fails. "QQ==" has padding 2: one group, 3 - 2 = 1 byte.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  const size_t groups = text.size() / 4;
  std::vector<uint8_t> bytes(groups * 3 - padding);
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  uint8_t* out = bytes.data();
  const auto value = [&](size_t i) { return static_cast<int32_t>(kValues[in[i]]); };
  for (size_t left = padding ? groups - 1 : groups; left > 0; --left, in += 4) {
    const int32_t a = value(0), b = value(1), c = value(2), d = value(3);
    // The OR of the four values is negative when any of them is -1, so one test rejects any
    // character outside the alphabet.
    if ((a | b | c | d) < 0) return invalid;
    const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
    *out++ = static_cast<uint8_t>(group >> 16);
    *out++ = static_cast<uint8_t>(group >> 8);
    *out++ = static_cast<uint8_t>(group);
  }
  if (padding > 0) {
    const int32_t a = value(0), b = value(1), c = padding == 1 ? value(2) : 0;
    if ((a | b | c) < 0) return invalid;
    // For "QQ==" the group is 0x410000, whose low 16 bits are zero, giving byte 0x41; "QR=="
    // leaves 0x1000 there and fails.
    const uint32_t group = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6;
    // The bits past the last byte must be zero.
    if ((group & (padding == 2 ? 0xFFFFu : 0xFFu)) != 0) return invalid;
    *out++ = static_cast<uint8_t>(group >> 16);
    if (padding == 1) *out++ = static_cast<uint8_t>(group >> 8);
  }
  return bytes;
}

// New files are the user's alone; an existing file keeps its permissions.
ErrorOr<std::string> write_export_blocking(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  if (path.has_parent_path() && !is_existing_directory(path.parent_path())) return Error("the chosen folder no longer exists");
  std::string_view contents(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (write_owner_only_file(path, contents).is_error())
    return Error("the artifact could not be written to the chosen location");
  return path_text(path);
}

CommandReply write_export_file(const Invocation& call, const WriteArgs& args) {
  std::filesystem::path path(args.path);
  {
    auto state = args.state->lock();
    if (!state) return Error(kSaveStateUnavailable);
    // The approval is used up here, whatever happens next.
    if ((*state)->approved_paths.erase(path) == 0) return Error("the destination was not chosen in a save dialog");
  }
  // Decoded only after the approval is spent, so a bad payload also uses it up and the page must
  // pick the path again.
  std::vector<uint8_t> bytes = TRY(decode_strict_base64(args.contents_base64));
  if (bytes.size() > kExportSizeLimit) return Error("the artifact exceeds the 50 MiB limit");
  auto written = call.app().runtime().run_blocking([&] { return write_export_blocking(path, bytes); });
  // A failure of the pool answers here; a failed write answers through the TRY below with
  // write_export_blocking's message.
  if (written.is_error()) return Error("the native file write failed");
  return Answer::json(TRY(written.release_value()));
}

}  // namespace

std::optional<std::filesystem::path> user_downloads_folder() {
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (!folder) return std::nullopt;
  return std::filesystem::path(folder);
}

// The downloads lookup is copied into the pick command's closure; both commands find their
// ExportSaveState through the call.
std::vector<Command> export_commands(DownloadsFolder downloads) {
  using enum CommandThread;
  using enum CommandGuard;
  return {
      make_command("pick_export_path", Task, Managed, pick_args,
                   [downloads](const Invocation& call, const PickArgs& args) {
                     return pick_export_path(call, args, downloads);
                   }),
      make_command("write_export_file", Task, Managed, write_args, write_export_file),
  };
}

}  // namespace tavrin
