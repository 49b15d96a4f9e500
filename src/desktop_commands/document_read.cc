/*
 * Checks and reads a document the page names, in two steps that must run in order.
 * `check_document` inspects the path without following links, resolves its canonical form, asks
 * the caller's `granted` predicate and vets the extension. It then records the canonical path
 * together with the device and inode it saw. `read_document_blocking` reopens that path and
 * refuses it unless the open file is still that device and inode.
 */
#include "desktop_commands/document_read.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "base/file_descriptor.h"
#include "base/large_buffer.h"
#include "base/utf8.h"
#include "desktop_commands/document_types.h"

namespace tavrin {
namespace {

constexpr const char* kTooLarge = "selected file exceeds the 50 MiB limit";
constexpr const char* kCannotOpen = "selected file could not be opened";

}  // namespace

webframe::ErrorOr<CheckedDocument> check_document(const std::filesystem::path& path,
                                                  const std::function<bool(const std::filesystem::path&)>& granted) {
  struct stat info;
  // `lstat` is used so that a link at the path itself is seen as a link and refused by the next
  // check, not followed.
  if (::lstat(path.c_str(), &info) != 0) return webframe::Error("selected file is unavailable");
  // Reading a pipe or a device would block or never end.
  if (!S_ISREG(info.st_mode)) return webframe::Error("selected path is not a regular file");
  if (static_cast<uint64_t>(info.st_size) > kDocumentSizeLimit) return webframe::Error(kTooLarge);

  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), ::free);
  if (!resolved) return webframe::Error("selected file could not be resolved");
  std::filesystem::path canonical(resolved.get());

  // The given spelling is tried first. A grant of the canonical form also covers paths that reach
  // the file through linked folders or "..".
  if (!granted(path) && !granted(canonical)) return webframe::Error("selected file is outside the native grant scope");

  auto extension = extension_of(canonical);
  if (!extension || !is_valid_utf8(*extension))
    return webframe::Error("selected file has no supported extension");
  if (!is_document_extension(ascii_lowercase(*extension)))
    return webframe::Error("selected file has an unsupported extension");

  return CheckedDocument{std::move(canonical), info.st_dev, info.st_ino};
}

webframe::ErrorOr<std::vector<uint8_t>> read_document_blocking(const CheckedDocument& document) {
  // O_NONBLOCK: should a pipe have taken the file's place, opening it must
  // not wait for a writer (the identity check below then refuses it).
  FileDescriptor file(::open(document.canonical.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return webframe::Error(kCannotOpen);
  struct stat info;
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != document.device ||
      info.st_ino != document.inode)
    return webframe::Error(kCannotOpen);

  // One byte past the limit tells a file that grew too large from one that
  // fits exactly.
  constexpr size_t kMostToRead = kDocumentSizeLimit + 1;
  std::vector<uint8_t> bytes =
      large_zeroed_buffer(std::min<size_t>(static_cast<size_t>(info.st_size) + 1, kMostToRead));
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() == kMostToRead) break;
      // A full buffer doubles, capped at the limit plus one. Once that cap is full, the loop stops
      // without reading further.
      bytes.resize(std::min(bytes.size() * 2, kMostToRead));
    }
    ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return webframe::Error("selected file could not be read");
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled > kDocumentSizeLimit) return webframe::Error(kTooLarge);
  bytes.resize(filled);
  return bytes;
}

}  // namespace tavrin
