#include "base/owner_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/file_descriptor.h"

namespace tavrin {
namespace {

// Loops: a write may take fewer bytes than offered (a signal, a full pipe, a
// file-size limit reached part way).
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace

webframe::Status write_owner_only_file(const std::filesystem::path& path, std::string_view bytes, FileWrite how) {
  if (how.mode == FileWrite::Mode::Swap) {
    std::filesystem::path beside = path;
    beside += ".tmp";
    // A file left there by a crash may carry wider rights.
    auto written = write_owner_only_file(beside, bytes, {.durable = how.durable, .restrict_existing = true});
    if (written.is_error()) return written;
    if (::rename(beside.c_str(), path.c_str()) != 0) {
      const int err = errno;
      ::unlink(beside.c_str());
      return webframe::Error::from_errno(err);
    }
    return {};
  }
  const bool replace = how.mode == FileWrite::Mode::Replace;
  // O_NOFOLLOW: a link planted under the name must not carry the bytes into
  // another file.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (replace ? O_TRUNC : O_APPEND);
  FileDescriptor file(::open(path.c_str(), flags, S_IRUSR | S_IWUSR));
  if (!file.valid()) return webframe::Error::from_errno(errno);
  auto failed = [&](int err) {
    file.close();
    if (replace) ::unlink(path.c_str());
    return webframe::Error::from_errno(err);
  };
  if (how.restrict_existing && ::fchmod(file.get(), S_IRUSR | S_IWUSR) != 0) return failed(errno);
  if (int err = write_all(file.get(), bytes)) return failed(err);
  if (how.durable && ::fsync(file.get()) != 0) return failed(errno);
  if (!file.close()) return failed(errno);
  return {};
}

}  // namespace tavrin
