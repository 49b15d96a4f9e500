#include "core/owner_only.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace devbackend {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

ApiError LeftAsItIs(const std::filesystem::path& path) {
  return {500, "DATA_DIR_LINK", path.string() + " is a symbolic link; it is left as it is"};
}

ApiError Failed(const std::filesystem::path& path, int error) {
  return {500, "DATA_DIR_UNAVAILABLE", "cannot narrow " + path.string() + " to its user: " + std::strerror(error)};
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Narrows what `fd` opens to `mode` where it grants more, if it is of the
// `type` (S_IFREG or S_IFDIR); anything else is left alone.
Status Narrow(int fd, mode_t type, mode_t mode, const std::filesystem::path& path) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return Failed(path, errno);
  if ((st.st_mode & S_IFMT) != type || (st.st_mode & 07777 & ~mode) == 0) return Ok();
  if (fchmod(fd, st.st_mode & mode) != 0) return Failed(path, errno);
  return Ok();
}

// O_NOFOLLOW makes the open of a link fail with ELOOP; O_NONBLOCK keeps a
// FIFO put in place of a file from holding the open up.
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// The folder `path` opened without following a link, and narrowed; -1
// where there is none.
ErrorOr<int> OpenOwnFolder(const std::filesystem::path& path) {
  Descriptor folder(open(path.c_str(), kOpenFlags | O_DIRECTORY));
  if (folder.get() < 0) {
    const int error = errno;
    if (error == ENOENT) return -1;
    // With O_DIRECTORY, a link fails as ENOTDIR rather than ELOOP.
    struct stat st {};
    if ((error == ELOOP || error == ENOTDIR) && lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return LeftAsItIs(path);
    }
    return Failed(path, error);
  }
  TRY(Narrow(folder.get(), S_IFDIR, kFolderMode, path));
  return folder.release();
}

}  // namespace

bool IsOwnFolder(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory;
}

Status KeepFileToOwner(const std::filesystem::path& path) {
  const Descriptor fd(open(path.c_str(), kOpenFlags));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Ok();
    if (errno == ELOOP) return LeftAsItIs(path);
    return Failed(path, errno);
  }
  return Narrow(fd.get(), S_IFREG, kFileMode, path);
}

Status KeepFolderToOwner(const std::filesystem::path& path) {
  const Descriptor folder(TRY(OpenOwnFolder(path)));
  return Ok();
}

Status KeepFolderAndFilesToOwner(const std::filesystem::path& path) {
  const Descriptor folder(TRY(OpenOwnFolder(path)));
  if (folder.get() < 0) return Ok();
  const int listed = dup(folder.get());
  DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (!dir) {
    const int error = errno;
    if (listed >= 0) close(listed);
    return Failed(path, error);
  }
  Status result = Ok();
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const Descriptor file(openat(folder.get(), name.c_str(), kOpenFlags));
    if (file.get() < 0) {
      if (errno == ELOOP) {
        if (result.ok()) result = LeftAsItIs(path / name);
      } else if (errno != ENOENT && result.ok()) {
        result = Failed(path / name, errno);
      }
      continue;
    }
    if (auto narrowed = Narrow(file.get(), S_IFREG, kFileMode, path / name); !narrowed.ok() && result.ok()) {
      result = narrowed;
    }
  }
  closedir(dir);
  return result;
}

}  // namespace devbackend
