// Writing the files the host keeps for itself and for others on this machine
// (crash reports, the discovery file, exports, the pid file, the logs): one
// writer, so that every such file is the user's alone and written whole.
#pragma once

#include <filesystem>
#include <string_view>

#include "webframe/status.h"

namespace tavrin {

struct FileWrite {
  enum class Mode {
    Replace,  // create the file, or empty what is there
    Append,   // add to the end, creating the file when missing
    // Written under the name with ".tmp" added, then renamed into place: a
    // reader at any moment finds the old bytes or the new, never part.
    Swap,
  };
  Mode mode = Mode::Replace;
  // The bytes reach the disk before the write counts as done, for data that
  // must survive a crash of the machine.
  bool durable = false;
  // An existing file becomes owner-only too (files holding secrets);
  // otherwise it keeps its permissions.
  bool restrict_existing = false;
};

// Writes `bytes` to `path`: a new file gets mode 0600; a symbolic link in
// place of the file is refused (never written through); every byte is
// written, however the system splits the write. Fails with the system's
// error text; a replaced file is then removed, so nobody reads half of it
// (appending leaves what was there). The folder is not created. Blocking.
webframe::Status write_owner_only_file(const std::filesystem::path& path, std::string_view bytes, FileWrite how = {});

}  // namespace tavrin
