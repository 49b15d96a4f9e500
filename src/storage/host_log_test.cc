/*
 * Exercises append_log_line_in in a temporary folder. It checks appending and folder creation, the
 * rotation threshold on both sides of kLogRotateBytes, replacement of the previous generation, and
 * silent failure when the folder path is a file.
 */
#include "storage/host_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/test_temp_dir.h"

namespace tavrin {
namespace {

class HostLogTest : public TempDirTest {
 protected:
  void write_file(const std::string& name, uintmax_t size, char fill = 'x') {
    std::filesystem::create_directories(root_);
    std::ofstream(root_ / name, std::ios::binary) << std::string(size, fill);
  }
  std::string read_file(const std::string& name) {
    std::ifstream in(root_ / name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
  }

};

TEST_F(HostLogTest, CreatesFolderAndAppendsLines) {
  append_log_line_in(root_, "a.log", "first");
  append_log_line_in(root_, "a.log", "second");
  EXPECT_EQ(read_file("a.log"), "first\nsecond\n");
}

TEST_F(HostLogTest, ExactlyTwoMebibytesIsNotRotated) {
  write_file("a.log", 2'097'152);
  append_log_line_in(root_, "a.log", "line");
  EXPECT_FALSE(std::filesystem::exists(root_ / "a.log.1"));
  // 2,097,152 bytes plus "line" and its line feed, 5 bytes more, all in the same file.
  EXPECT_EQ(std::filesystem::file_size(root_ / "a.log"), 2'097'152u + 5);
}

TEST_F(HostLogTest, OneByteMoreRotatesAndReplacesThePreviousGeneration) {
  write_file("a.log.1", 10, 'o');
  write_file("a.log", 2'097'153);
  append_log_line_in(root_, "a.log", "line");
  // The 10-byte old generation is replaced by the full 2,097,153-byte file, and the new file holds
  // only the appended line.
  EXPECT_EQ(std::filesystem::file_size(root_ / "a.log.1"), 2'097'153u);
  EXPECT_EQ(read_file("a.log"), "line\n");
}

TEST_F(HostLogTest, UnwritableFolderIsIgnored) {
  write_file("not-a-dir", 1);
  append_log_line_in(root_ / "not-a-dir", "a.log", "line");  // must not throw
  // The file that stands where the folder should be keeps its single byte unchanged.
  EXPECT_EQ(read_file("not-a-dir"), "x");
}

}  // namespace
}  // namespace tavrin
