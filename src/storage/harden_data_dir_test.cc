/*
 * Tests prepare_data_dir inside a temporary root from TempDirTest. It checks that missing parents
 * are created, that a loose directory is tightened again on every call, that a symbolic link and a
 * path through a regular file are refused with the system's text, that a directory owned by
 * another user is refused untouched, and that ACL entries are removed. Tests that need root or
 * setfacl skip themselves when these are unavailable.
 */
#include "storage/harden_data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "testing/test_temp_dir.h"

namespace tavrin {
namespace {

class HardenDataDirTest : public TempDirTest {
 protected:
  // lstat describes the path itself without following a link. Masking with 07777 keeps only the
  // permission bits: a directory with st_mode 040700 gives 0700.
  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
  }
};

TEST_F(HardenDataDirTest, CreatesMissingParentsAndRestrictsTheDirectory) {
  auto dir = root_ / "a" / "b" / ".tavrin";
  ASSERT_TRUE(prepare_data_dir(dir).ok());
  EXPECT_TRUE(std::filesystem::is_directory(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
}

// Loosens the rights after the first call and calls again, to show the rights are reapplied on
// each start and not only when the directory is created.
TEST_F(HardenDataDirTest, ExistingOpenDirectoryIsClosedAgainEveryStart) {
  auto dir = root_ / "data";
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0777);
  ASSERT_TRUE(prepare_data_dir(dir).ok());
  EXPECT_EQ(mode_of(dir), 0700u);
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(prepare_data_dir(dir).ok());
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST_F(HardenDataDirTest, SymbolicLinkIsRefusedWithTheSystemText) {
  auto target = root_ / "target";
  std::filesystem::create_directories(target);
  ::chmod(target.c_str(), 0755);
  auto link = root_ / "link";
  std::filesystem::create_directory_symlink(target, link);
  auto status = prepare_data_dir(link);
  ASSERT_TRUE(status.is_error());
  // Opening a link as a directory without following it fails with ENOTDIR.
  EXPECT_EQ(status.error().message(), std::strerror(ENOTDIR));
  // The target keeps 0755, so nothing was applied through the link.
  EXPECT_EQ(mode_of(target), 0755u);
}

TEST_F(HardenDataDirTest, FileInTheWayGivesTheSystemText) {
  std::filesystem::create_directories(root_);
  { std::FILE* f = std::fopen((root_ / "file").c_str(), "w"); std::fclose(f); }
  // The parent "file" is a regular file, so the test expects the ENOTDIR text to come back
  // unchanged.
  auto status = prepare_data_dir(root_ / "file" / "sub");
  ASSERT_TRUE(status.is_error());
  EXPECT_EQ(status.error().message(), std::strerror(ENOTDIR));
}

TEST_F(HardenDataDirTest, DirectoryOfAnotherUserIsRefusedUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a directory to another user";
  auto dir = root_ / "foreign";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  ::chmod(dir.c_str(), 0755);
  auto status = prepare_data_dir(dir);
  ASSERT_TRUE(status.is_error());
  EXPECT_EQ(status.error().message(), kForeignOwner);
  // The mode stays 0755 because the ownership check comes before fchmod.
  EXPECT_EQ(mode_of(dir), 0755u);
}

TEST_F(HardenDataDirTest, AclEntriesAreRemoved) {
  // std::system runs the command through the shell; a non-zero status means setfacl was not found.
  if (std::system("command -v setfacl >/dev/null 2>&1") != 0) GTEST_SKIP() << "setfacl is not installed";
  auto dir = root_ / "acl";
  std::filesystem::create_directories(dir);
  // Adds both an access ACL entry and a default ACL entry, so both attributes that
  // prepare_data_dir removes exist beforehand.
  std::string grant = "setfacl -m u:65534:rwx -d -m u:65534:rwx '" + dir.string() + "' 2>/dev/null";
  if (std::system(grant.c_str()) != 0) GTEST_SKIP() << "the file system takes no ACLs";
  ASSERT_TRUE(prepare_data_dir(dir).ok());
  char buffer[256];
  // getxattr returns -1 once the attribute has been removed.
  EXPECT_LT(::getxattr(dir.c_str(), "system.posix_acl_access", buffer, sizeof buffer), 0);
  EXPECT_LT(::getxattr(dir.c_str(), "system.posix_acl_default", buffer, sizeof buffer), 0);
  EXPECT_EQ(mode_of(dir), 0700u);
}

}  // namespace
}  // namespace tavrin
