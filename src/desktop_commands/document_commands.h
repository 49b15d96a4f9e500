// The document commands: three pickers (one file, several files, a folder of
// files) that grant what they report in the file-system scope, and
// `read_document_file`, which reads only granted files.
#pragma once

#include <vector>

#include "commands/command_table.h"

namespace tavrin {

std::vector<Command> document_commands();

}  // namespace tavrin
