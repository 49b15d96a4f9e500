// An owned file descriptor, closed when it goes out of scope.
#pragma once

#include <unistd.h>

namespace tavrin {

class FileDescriptor {
 public:
  // Takes `fd`, which may be -1 (a failed open).
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  // Closes now and reports whether the close succeeded (a write's last chance
  // to fail).
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace tavrin
