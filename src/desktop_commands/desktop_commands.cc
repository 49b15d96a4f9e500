#include "desktop_commands.h"

#include <iterator>

#include "document_commands.h"
#include "export_commands.h"
#include "service_commands.h"

namespace tavrin {

std::vector<Command> desktop_commands() {
  std::vector<Command> commands = document_commands();
  for (auto group : {export_commands(), service_commands()})
    commands.insert(commands.end(), std::make_move_iterator(group.begin()), std::make_move_iterator(group.end()));
  return commands;
}

}  // namespace tavrin
