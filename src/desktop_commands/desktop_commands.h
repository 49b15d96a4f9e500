// The desktop commands: documents, exports and the small desktop services.
#pragma once

#include <vector>

#include "commands/command_table.h"
#include "desktop_commands/export_commands.h"

namespace tavrin {

// `downloads` is where the save dialog starts when there is no usable last
// folder.
std::vector<Command> desktop_commands(DownloadsFolder downloads = user_downloads_folder);

}  // namespace tavrin
