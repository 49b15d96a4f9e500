/*
 * Builds the desktop command list: document commands first, then the export commands with the
 * given downloads source, then the service commands.
 */
#include "desktop_commands/desktop_commands.h"

#include <utility>

#include "desktop_commands/document_commands.h"
#include "desktop_commands/service_commands.h"

namespace tavrin {

std::vector<Command> desktop_commands(DownloadsFolder downloads) {
  std::vector<Command> commands = document_commands();
  append_commands(commands, export_commands(std::move(downloads)));
  append_commands(commands, service_commands());
  return commands;
}

}  // namespace tavrin
