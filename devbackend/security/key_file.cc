#include "security/key_file.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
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

ApiError StoreUnavailable(const std::string& why) {
  return {503, "CREDENTIAL_STORE_UNAVAILABLE",
          "The key could not be stored (" + why + "). The stored data was not changed."};
}

}  // namespace

ErrorOr<std::optional<DataKey>> KeyFile::Read() const {
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<DataKey>();
    return ApiError{500, "KEY_FILE_UNREADABLE", "cannot read " + Describe(path_, errno)};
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

Status KeyFile::Write(const DataKey& key) const {
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (ec) return StoreUnavailable(path_.parent_path().string() + ": " + ec.message());
  const std::filesystem::path temporary = path_.string() + ".tmp";
  // O_EXCL after unlink: the new file is ours, created with mode 0600 from
  // the start, never a file someone else placed there with wider rights.
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return StoreUnavailable(Describe(temporary, errno));
  std::string text = key.Text();
  size_t written = 0;
  int error = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<size_t>(n);
  }
  sodium_memzero(text.data(), text.size());
  if (error == 0 && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), path_.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return StoreUnavailable(Describe(path_, error));
  }
  // The rename is durable once the directory is synced.
  if (const int dir = open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return Ok();
}

Status KeyFile::Remove() const {
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
    return StoreUnavailable(Describe(path_, errno));
  }
  return Ok();
}

}  // namespace devbackend
