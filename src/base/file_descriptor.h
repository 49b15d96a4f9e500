// An owned file descriptor, closed when it goes out of scope. The one holder
// of descriptors in the host: whatever opens one hands it to a
// FileDescriptor at once.
#pragma once

#include <unistd.h>

#include <utility>

namespace tavrin {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes `fd`, which may be -1 (a failed open).
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes now and reports whether the close succeeded (a write's last chance
  // to fail).
  bool close() {
    int fd = release();
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

  int fd_ = -1;
};

}  // namespace tavrin
