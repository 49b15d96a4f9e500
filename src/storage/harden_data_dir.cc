#include "storage/harden_data_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/file_descriptor.h"

namespace tavrin {
namespace {

// The extended attributes that hold POSIX ACLs beyond the mode bits.
constexpr const char* kAclAttributes[] = {"system.posix_acl_access", "system.posix_acl_default"};

bool removes_acl(int fd, const char* attribute) {
  if (::fremovexattr(fd, attribute) == 0) return true;
  // No such entry, or a file system without ACLs: nothing to remove.
  return errno == ENODATA || errno == ENOTSUP;
}

}  // namespace

webframe::Status prepare_data_dir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return webframe::Error(error.message());

  // O_NOFOLLOW: a symbolic link in place of the directory is refused, so the
  // rights below apply to the directory we checked and nothing else.
  FileDescriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return webframe::Error::from_errno(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return webframe::Error::from_errno(errno);
  if (info.st_uid != ::geteuid()) return webframe::Error(kForeignOwner);

  if (::fchmod(fd.get(), S_IRWXU) != 0) return webframe::Error(kRightsNotApplied);
  for (const char* attribute : kAclAttributes)
    if (!removes_acl(fd.get(), attribute)) return webframe::Error(kRightsNotApplied);
  if (::fstat(fd.get(), &info) != 0 || (info.st_mode & 07777) != S_IRWXU) return webframe::Error(kRightsNotApplied);
  return {};
}

}  // namespace tavrin
