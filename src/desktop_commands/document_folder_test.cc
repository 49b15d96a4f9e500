/*
 * Tests `list_document_folder` in a temporary directory from `TempDirTest`: which entries become
 * candidates and in what order, where the 200-candidate limit falls, and the error for a path that
 * cannot be opened as a folder.
 */
#include "desktop_commands/document_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/test_temp_dir.h"

namespace tavrin {
namespace {

class DocumentFolderTest : public TempDirTest {
 protected:
  // The stream is a temporary, so the one-byte file is closed when the statement ends.
  void touch(const std::string& name) { std::ofstream(root_ / name) << "x"; }
  // Reduces listed paths to bare names and checks that each lies directly in `root_`, which shows
  // that subfolders were not entered.
  std::vector<std::string> names(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> result;
    for (const auto& path : paths) {
      EXPECT_EQ(path.parent_path(), root_);
      result.push_back(path.filename().string());
    }
    return result;
  }
};

TEST_F(DocumentFolderTest, ListsCandidatesInByteOrder) {
  for (const char* name : {"b.pdf", "C.pdf", "a.pdf", "d.TXT", ".hidden.pdf", "~$lock.docx", "other.exe"}) touch(name);
  std::filesystem::create_directory(root_ / "sub.pdf");
  std::ofstream(root_ / "sub.pdf" / "inner.pdf") << "x";  // subfolders are not entered
  std::filesystem::create_symlink(root_ / "a.pdf", root_ / "link.pdf");
  auto listed = list_document_folder(root_, {"pdf", "txt"});
  ASSERT_TRUE(listed.ok()) << listed.error().message();
  // Byte order puts "C.pdf" before "a.pdf", and "d.TXT" passes because letter case is ignored. The
  // hidden, lock, ".exe", folder, inner and link entries all drop out.
  EXPECT_EQ(names(listed.value()), (std::vector<std::string>{"C.pdf", "a.pdf", "b.pdf", "d.TXT"}));
}

TEST_F(DocumentFolderTest, AllowsTwoHundredCandidatesNotMore) {
  for (int i = 0; i < 200; ++i) touch("doc" + std::to_string(i) + ".pdf");
  // Files that are not candidates do not count.
  for (int i = 0; i < 5; ++i) touch(".hidden" + std::to_string(i) + ".pdf");
  auto listed = list_document_folder(root_, {"pdf"});
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().size(), 200u);

  touch("doc200.pdf");
  auto too_many = list_document_folder(root_, {"pdf"});
  ASSERT_TRUE(too_many.is_error());
  EXPECT_EQ(too_many.error().message(),
            "the folder holds more than 200 documents; move a subset into its own folder");
}

TEST_F(DocumentFolderTest, AFolderThatCannotBeOpenedFails) {
  // Both a missing path and a regular file make `opendir` fail.
  for (const auto& folder : {root_ / "missing", root_ / "file.pdf"}) {
    touch("file.pdf");
    auto listed = list_document_folder(folder, {"pdf"});
    ASSERT_TRUE(listed.is_error());
    EXPECT_EQ(listed.error().message(), "the folder could not be read");
  }
}

}  // namespace
}  // namespace tavrin
