// A backend left running by an earlier host (one that crashed or was killed
// before it could stop its backend), found through `backend.pid`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace tavrin {

// The process id in the text of a pid file: decimal digits with white space
// around them and at most one leading "+", no larger than 4294967295.
std::optional<uint32_t> parse_backend_pid(std::string_view text);

// Reads `pid_file`; when it names a running tavrin backend, kills it (and its
// children) and waits `pause` for it to go. Deletes the file whenever it could
// be read. A process of any other name is never touched. Notes on standard
// error what it did.
void clear_stale_backend(const std::filesystem::path& pid_file, std::chrono::milliseconds pause);

}  // namespace tavrin
