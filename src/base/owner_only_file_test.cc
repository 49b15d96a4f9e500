/*
 * Exercises write_owner_only_file in a fresh temporary folder. It checks a table of modes and
 * options for content, permission bits and a leftover ".tmp" name, then a symbolic link planted at
 * the path, a missing folder, and writes cut short by a lowered file-size limit. The fixture
 * writes starting files with chosen permissions and reads mode bits without following links.
 */
#include "base/owner_only_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "testing/test_temp_dir.h"
#include "testing/text_and_waits.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::read_text;

class OwnerOnlyFileTest : public TempDirTest {
 protected:
  fs::path file() const { return root_ / "file"; }
  // Permissions are set after writing, so the starting mode is exactly `perms` whatever the umask;
  // rows pass 0644 so that a kept mode shows as 0644.
  void put(const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    std::ofstream(file()) << text;
    fs::permissions(file(), perms);
  }
  // lstat reports a link at the path by its own mode, not its target's; only the nine permission
  // bits are kept.
  mode_t mode() const {
    struct stat info {};
    ::lstat(file().c_str(), &info);
    return info.st_mode & 0777;
  }
};

TEST_F(OwnerOnlyFileTest, WritesAsAsked) {
  const auto wide = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  struct Row {
    const char* name;
    std::optional<std::string> before;  // none: no file yet
    FileWrite how;
    std::string expected;
    mode_t expected_mode;
  } rows[] = {
      {"new file", std::nullopt, {}, "new", 0600},
      {"replaces a longer file", "old and longer", {}, "new", 0644},
      {"appends", "old ", {.mode = FileWrite::Mode::Append}, "old new", 0644},
      {"appends to a new file", std::nullopt, {.mode = FileWrite::Mode::Append}, "new", 0600},
      {"restricts an existing file", "old", {.restrict_existing = true}, "new", 0600},
      {"durable", std::nullopt, {.durable = true}, "new", 0600},
      {"swapped in over a wider file", "old and longer", {.mode = FileWrite::Mode::Swap}, "new", 0600},
      {"swapped in, durable", std::nullopt, {.mode = FileWrite::Mode::Swap, .durable = true}, "new", 0600},
  };
  // Each row first removes the path, so no row sees the previous row's file. A plain replace keeps
  // an existing file at 0644, while a swap renames a new file over it, hence 0600 in the swapped
  // row.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(file());
    if (row.before) put(*row.before, wide);
    ASSERT_TRUE(write_owner_only_file(file(), "new", row.how).ok());
    EXPECT_EQ(read_text(file()), row.expected);
    EXPECT_EQ(mode(), row.expected_mode);
    EXPECT_FALSE(fs::exists(root_ / "file.tmp"));
  }
}

TEST_F(OwnerOnlyFileTest, NeverWritesThroughALink) {
  const fs::path target = root_ / "target";
  std::ofstream(target) << "target";
  fs::create_symlink(target, file());
  for (auto mode : {FileWrite::Mode::Replace, FileWrite::Mode::Append}) {
    auto written = write_owner_only_file(file(), "planted", {.mode = mode});
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(written.error().message(), std::strerror(ELOOP));
  }
  EXPECT_EQ(read_text(target), "target");
  EXPECT_TRUE(fs::is_symlink(file()));

  // A swap replaces the link itself.
  ASSERT_TRUE(write_owner_only_file(file(), "new", {.mode = FileWrite::Mode::Swap}).ok());
  EXPECT_EQ(read_text(target), "target");
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(read_text(file()), "new");
}

TEST_F(OwnerOnlyFileTest, AMissingFolderFails) {
  EXPECT_TRUE(write_owner_only_file(root_ / "missing/file", "x").is_error());
  EXPECT_FALSE(fs::exists(root_ / "missing"));
}

// A file-size limit makes the system take the first bytes and refuse the
// rest: a partial write, then a failure.
class FileSizeLimit {
 public:
  // Lowers only the soft limit and ignores SIGXFSZ, whose default action would end the test
  // process, so a write past the limit fails with EFBIG instead; the destructor restores both.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  sighandler_t previous_handler_;
};

TEST_F(OwnerOnlyFileTest, AFailedReplaceLeavesNoHalfFile) {
  put("old");
  {
    // The 4-byte limit lets "more" through of the 20 bytes, so a partial file exists when the call
    // fails; after the scope the path must not exist at all.
    FileSizeLimit limit(4);
    auto written = write_owner_only_file(file(), "more than four bytes");
    ASSERT_TRUE(written.is_error());
    EXPECT_EQ(written.error().message(), std::strerror(EFBIG));
  }
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(OwnerOnlyFileTest, AFailedSwapLeavesTheOldFileWhole) {
  put("old");
  {
    // The limit stops the write into the ".tmp" name, and that temporary file must be removed as
    // well.
    FileSizeLimit limit(4);
    EXPECT_TRUE(write_owner_only_file(file(), "more than four bytes", {.mode = FileWrite::Mode::Swap}).is_error());
  }
  EXPECT_EQ(read_text(file()), "old");
  EXPECT_FALSE(fs::exists(root_ / "file.tmp"));
}

TEST_F(OwnerOnlyFileTest, AFailedAppendKeepsWhatWasThere) {
  put("old");
  {
    // Under a 5-byte limit, the 3-byte file leaves room for 2 of the 4 appended bytes.
    FileSizeLimit limit(5);
    EXPECT_TRUE(write_owner_only_file(file(), "more", {.mode = FileWrite::Mode::Append}).is_error());
  }
  // The two bytes the limit let through stay; the earlier lines are intact.
  EXPECT_EQ(read_text(file()), "oldmo");
}

}  // namespace
}  // namespace tavrin
