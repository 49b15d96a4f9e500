// Narrowing files and folders of the data directory to their user, never
// through a link: what a link points to keeps its mode.

#include "core/owner_only.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/backend_process.h"

namespace devbackend {
namespace {

namespace fs = std::filesystem;

// symlink_status reads a path's own mode without following a link.
fs::perms Mode(const fs::path& path) { return fs::symlink_status(path).permissions(); }

TEST(OwnerOnlyTest, NarrowsFilesAndFoldersAndLeavesLinksAsTheyAre) {
  const testing::TempDataDir data;
  // A second temporary folder stands for the user's files outside the data directory; their modes
  // must never change.
  const testing::TempDataDir elsewhere;
  const fs::path users_file = elsewhere.path() / "notes.txt";
  std::ofstream(users_file) << "notes";
  fs::permissions(users_file, fs::perms(0644));
  fs::permissions(elsewhere.path(), fs::perms(0755));

  const fs::path store = data.path() / "tavrin.db";
  std::ofstream(store) << "store";
  fs::permissions(store, fs::perms(0644));
  EXPECT_TRUE(KeepFileToOwner(store).ok());
  EXPECT_EQ(Mode(store), fs::perms(0600));
  EXPECT_TRUE(KeepFileToOwner(data.path() / "missing").ok());

  const fs::path linked_file = data.path() / "tavrin.db-journal";
  fs::create_symlink(users_file, linked_file);
  // A link in place of the journal fails with DATA_DIR_LINK and leaves the linked file at 0644.
  const Status file_link = KeepFileToOwner(linked_file);
  ASSERT_FALSE(file_link.ok());
  EXPECT_EQ(file_link.error().code, "DATA_DIR_LINK");
  EXPECT_EQ(Mode(users_file), fs::perms(0644));

  const fs::path folder = data.path() / "crash-reports";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms(0755));
  std::ofstream(folder / "report.json") << "{}";
  fs::permissions(folder / "report.json", fs::perms(0644));
  fs::create_directory(folder / "inner");
  fs::permissions(folder / "inner", fs::perms(0755));
  fs::create_symlink(users_file, folder / "linked.json");
  // The folder holds a regular file, a subfolder and a link, so one call checks all three kinds of
  // entry.
  const Status with_link = KeepFolderAndFilesToOwner(folder);
  ASSERT_FALSE(with_link.ok()) << "the link is named";
  EXPECT_NE(with_link.error().detail.find("linked.json"), std::string::npos);
  // The link error does not stop the rest: the folder and its file are still narrowed.
  EXPECT_EQ(Mode(folder), fs::perms(0700));
  EXPECT_EQ(Mode(folder / "report.json"), fs::perms(0600));
  EXPECT_EQ(Mode(folder / "inner"), fs::perms(0755)) << "only files are narrowed to 0600";
  EXPECT_EQ(Mode(users_file), fs::perms(0644));

  const fs::path linked_folder = data.path() / "linked-folder";
  // A link in place of a whole folder must be refused by both folder calls, without changing the
  // linked folder's 0755.
  fs::create_directory_symlink(elsewhere.path(), linked_folder);
  EXPECT_FALSE(IsOwnFolder(linked_folder));
  EXPECT_TRUE(IsOwnFolder(folder));
  // Both calls run while the initializer list is built; the loop only checks their results.
  for (const Status& narrowed : {KeepFolderToOwner(linked_folder), KeepFolderAndFilesToOwner(linked_folder)}) {
    ASSERT_FALSE(narrowed.ok());
    EXPECT_EQ(narrowed.error().code, "DATA_DIR_LINK");
  }
  EXPECT_EQ(Mode(elsewhere.path()), fs::perms(0755));
  EXPECT_EQ(Mode(users_file), fs::perms(0644));
}

}  // namespace
}  // namespace devbackend
