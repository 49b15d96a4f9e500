// Reading a document the user chose: the checks before the read, and the
// read itself, bound to the very file the checks looked at.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "webframe/status.h"

namespace tavrin {

// A file that passed the checks: where to read it and which file it is.
struct CheckedDocument {
  std::filesystem::path canonical;
  dev_t device = 0;
  ino_t inode = 0;
};

// The checks, in this order, each with its own error text: the path's own
// metadata ("selected file is unavailable"); no folder, link, device or pipe
// ("selected path is not a regular file"); at most 50 MiB ("selected file
// exceeds the 50 MiB limit"); the canonical path ("selected file could not be
// resolved"); `granted` for the path as given or its canonical form
// ("selected file is outside the native grant scope"); the canonical path's
// extension ("selected file has no supported extension", "selected file has
// an unsupported extension").
webframe::ErrorOr<CheckedDocument> check_document(const std::filesystem::path& path,
                                                  const std::function<bool(const std::filesystem::path&)>& granted);

// Reads the checked file, never more than 50 MiB and one byte. The file is
// opened without following a link and must still be the file the checks saw,
// so a path swapped after the checks is not read ("selected file could not be
// opened"). Other failures: "selected file could not be read", and the size
// text when the file grew past the limit. Blocking.
webframe::ErrorOr<std::vector<uint8_t>> read_document_blocking(const CheckedDocument& document);

}  // namespace tavrin
