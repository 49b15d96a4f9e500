#include "security/key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace devbackend {
namespace {

// The key file never holds more than a key's text and some white space.
constexpr size_t kMaxFileBytes = 4096;

std::string Describe(const std::filesystem::path& path, int error) {
  return path.string() + ": " + std::strerror(error);
}

}  // namespace

ErrorOr<std::optional<DataKey>> KeyFile::Read() const {
  // Only a regular file is read, and never through a link: a named pipe or
  // a device in its place would hold up the read (and with it the key's
  // load) for good, and a link could make the read reach outside the data
  // directory.
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<DataKey>();
    return ApiError{500, "KEY_FILE_UNREADABLE", "cannot read " + Describe(path_, errno)};
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return ApiError{500, "KEY_FILE_UNREADABLE", path_.string() + " is not a regular file"};
  }
  std::string text(kMaxFileBytes + 1, '\0');
  size_t length = 0;
  ssize_t n;
  while (length < text.size() && (n = read(fd, text.data() + length, text.size() - length)) != 0) {
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      sodium_memzero(text.data(), text.size());
      return ApiError{500, "KEY_FILE_UNREADABLE", "cannot read " + Describe(path_, error)};
    }
    length += static_cast<size_t>(n);
  }
  close(fd);
  auto key = DataKey::FromText(std::string_view(text.data(), length));
  sodium_memzero(text.data(), text.size());
  if (!key.ok()) {
    return ApiError{500, "KEY_FILE_UNREADABLE", path_.string() + " does not hold a database key"};
  }
  return std::optional<DataKey>(std::move(key.value()));
}

Status KeyFile::Remove() const {
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return ApiError{500, "KEY_FILE_UNREMOVABLE", "cannot remove " + Describe(path_, errno)};
  }
  return Ok();
}

}  // namespace devbackend
