// Saving exports in two steps: `pick_export_path` shows the save dialog for a
// safe version of the proposed name and approves the chosen path once;
// `write_export_file` writes the page's bytes to an approved path, using the
// approval up before anything else happens.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "commands/command_table.h"

namespace tavrin {

// Where the save dialog starts when there is no usable last folder.
using DownloadsFolder = std::function<std::optional<std::filesystem::path>()>;

// The user's Downloads folder (XDG user directories); none when not set.
std::optional<std::filesystem::path> user_downloads_folder();

std::vector<Command> export_commands(DownloadsFolder downloads = user_downloads_folder);

}  // namespace tavrin
