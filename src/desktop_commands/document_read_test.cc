/*
 * Tests the two read steps together and apart against files in a temporary directory. A helper
 * runs `check_document` with a set of granted paths as the predicate, then
 * `read_document_blocking`, and reduces the outcome to a byte count or the error text, so one
 * table covers every check in order. Further tests swap, relink or grow a file between granting,
 * checking and reading, to show that the second step refuses a different file.
 */
#include "desktop_commands/document_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "testing/test_temp_dir.h"

namespace tavrin {
namespace {

// A literal equal to `kDocumentSizeLimit`, so these tests fail if the constant changes.
constexpr uint64_t kLimit = 52'428'800;

class DocumentReadTest : public TempDirTest {
 protected:
  std::filesystem::path file(const std::string& name, const std::string& content = "data") {
    std::filesystem::path path = root_ / name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // A file of `size` bytes without writing them.
  std::filesystem::path sized(const std::string& name, uint64_t size) {
    std::filesystem::path path = file(name, "");
    std::filesystem::resize_file(path, size);
    return path;
  }
  // Records the path as granted and returns it, so one expression can create, grant and name a
  // file.
  std::filesystem::path granted(std::filesystem::path path) {
    grants_.insert(path);
    return path;
  }
  // Both steps, as the command runs them.
  webframe::ErrorOr<std::vector<uint8_t>> read(const std::filesystem::path& path) {
    // The predicate tests exact set membership, so only spellings passed to `granted` count.
    auto checked = check_document(path, [&](const std::filesystem::path& p) { return grants_.contains(p); });
    if (checked.is_error()) return checked.release_error();
    return read_document_blocking(checked.value());
  }
  std::string outcome(const std::filesystem::path& path) {
    auto bytes = read(path);
    return bytes.ok() ? "read " + std::to_string(bytes.value().size()) + " bytes" : bytes.error().message();
  }

  std::set<std::filesystem::path> grants_;
};

TEST_F(DocumentReadTest, ChecksInOrderAndReadsGrantedDocuments) {
  std::filesystem::create_directory(root_ / "folder.pdf");
  granted(root_ / "folder.pdf");
  // Both the target and the link are granted, so the link row fails for being a link, not for
  // lacking a grant.
  std::filesystem::create_symlink(granted(file("target.pdf")), granted(root_ / "link.pdf"));
  // The pipe has no reader or writer; the lstat check refuses it before any open could wait.
  ASSERT_EQ(::mkfifo(granted(root_ / "pipe.pdf").c_str(), 0600), 0);
  struct Row {
    std::filesystem::path path;
    const char* expected;
  } rows[] = {
      {granted(file("a.pdf", "%PDF-1.7")), "read 8 bytes"},
      {granted(file("A.DOCX")), "read 4 bytes"},
      {granted(file("empty.txt", "")), "read 0 bytes"},
      {file("ungranted.pdf"), "selected file is outside the native grant scope"},
      {granted(sized("exact.pdf", kLimit)), "read 52428800 bytes"},
      {granted(sized("over.pdf", kLimit + 1)), "selected file exceeds the 50 MiB limit"},
      {granted(root_ / "link.pdf"), "selected path is not a regular file"},
      {root_ / "folder.pdf", "selected path is not a regular file"},
      {root_ / "pipe.pdf", "selected path is not a regular file"},
      {granted(root_ / "missing.pdf"), "selected file is unavailable"},
      {granted(file("tool.exe")), "selected file has an unsupported extension"},
      {granted(file("notes")), "selected file has no supported extension"},
      {granted(file(".pdf")), "selected file has no supported extension"},
      {granted(file("trailing.")), "selected file has an unsupported extension"},
  };
  // ".pdf" has no extension because its only dot is first, while "trailing." has an empty one,
  // which fails as unsupported.
  for (const Row& row : rows) EXPECT_EQ(outcome(row.path), row.expected) << row.path;
}

TEST_F(DocumentReadTest, AGrantOfTheCanonicalPathCoversPathsThroughLinkedFolders) {
  std::filesystem::create_directory(root_ / "real");
  granted(file("real/a.pdf"));
  std::filesystem::create_directory_symlink(root_ / "real", root_ / "alias");
  // Only real/a.pdf is granted; the alias spelling passes through its canonical form.
  EXPECT_EQ(outcome(root_ / "alias" / "a.pdf"), "read 4 bytes");
  // A path that only leads to a granted file through ".." is judged by its
  // canonical form too, never by its spelling.
  std::filesystem::create_directory(root_ / "elsewhere");
  EXPECT_EQ(outcome(root_ / "elsewhere" / ".." / "real" / "a.pdf"), "read 4 bytes");
  // Read lexically, real/up/../a.pdf would be the granted real/a.pdf; on disk
  // it is elsewhere/a.pdf.
  std::filesystem::create_directory(root_ / "elsewhere" / "deep");
  file("elsewhere/a.pdf", "secret");
  std::filesystem::create_directory_symlink(root_ / "elsewhere" / "deep", root_ / "real" / "up");
  EXPECT_EQ(outcome(root_ / "real" / "up" / ".." / "a.pdf"), "selected file is outside the native grant scope");
}

TEST_F(DocumentReadTest, APathSwappedForALinkAfterGrantingIsNotRead) {
  std::filesystem::path path = granted(file("a.pdf", "mine"));
  std::filesystem::path secret = file("secret.txt", "not yours");
  std::filesystem::remove(path);
  // The swap happens before the checks run, so lstat sees the link and refuses it even though this
  // spelling was granted.
  std::filesystem::create_symlink(secret, path);
  EXPECT_EQ(outcome(path), "selected path is not a regular file");
}

TEST_F(DocumentReadTest, APathSwappedBetweenTheChecksAndTheReadIsNotRead) {
  std::filesystem::path path = granted(file("a.pdf", "mine"));
  auto checked = check_document(path, [&](const std::filesystem::path& p) { return grants_.contains(p); });
  ASSERT_TRUE(checked.ok());

  // Swapped for a link to another file: the open refuses to follow it.
  std::filesystem::path secret = file("secret.txt", "not yours");
  // Renaming keeps the checked file in existence, and the open fails because `O_NOFOLLOW` refuses
  // the link at the path.
  std::filesystem::rename(path, root_ / "moved.pdf");
  std::filesystem::create_symlink(secret, path);
  auto through_link = read_document_blocking(checked.value());
  ASSERT_TRUE(through_link.is_error());
  EXPECT_EQ(through_link.error().message(), "selected file could not be opened");

  // Swapped for another regular file: not the file that was checked.
  std::filesystem::remove(path);
  // The checked file still exists as moved.pdf, so its inode is not reused, and the new file at
  // the path fails the identity check.
  file("a.pdf", "other");
  auto other_file = read_document_blocking(checked.value());
  ASSERT_TRUE(other_file.is_error());
  EXPECT_EQ(other_file.error().message(), "selected file could not be opened");
}

TEST_F(DocumentReadTest, AFileThatGrewPastTheLimitAfterTheChecksIsRefused) {
  std::filesystem::path path = granted(sized("growing.pdf", 10));
  auto checked = check_document(path, [&](const std::filesystem::path& p) { return grants_.contains(p); });
  ASSERT_TRUE(checked.ok());
  // The check saw 10 bytes. The file is now 100 bytes past the limit, so the read stops at the
  // limit plus one and reports the size error.
  std::filesystem::resize_file(path, kLimit + 100);
  auto bytes = read_document_blocking(checked.value());
  ASSERT_TRUE(bytes.is_error());
  EXPECT_EQ(bytes.error().message(), "selected file exceeds the 50 MiB limit");
}

}  // namespace
}  // namespace tavrin
