// The desktop commands: documents, exports and the small desktop services.
#pragma once

#include <vector>

#include "command_table.h"

namespace tavrin {

std::vector<Command> desktop_commands();

}  // namespace tavrin
