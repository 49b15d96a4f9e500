/*
 * Tests safe_export_name on a table of proposed names and preset_export_name in a temporary
 * folder. The table covers base names after either separator, trimming of Unicode blanks, leading
 * dots, replaced characters, names of only blanks and dots, and the 200-byte limit. The second
 * test checks how a name is numbered when it is taken.
 */
#include "desktop_commands/export_name.h"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/test_temp_dir.h"

namespace tavrin {
namespace {

TEST(SafeExportNameTest, KeepsTheBaseNameTrimsAndReplaces) {
  const std::string unusable = "the artifact name is not usable";
  struct Row {
    std::string proposed;
    std::string expected;  // the safe name, or the error text
  } rows[] = {
      {"C:\\Users\\x\\report.pdf", "report.pdf"},
      {"a/b\\c.txt", "c.txt"},
      {"  report.pdf\u3000", "report.pdf"},
      {". notes.txt", " notes.txt"},  // the dots go, the blank after them stays
      {"...hidden.txt..", "hidden.txt.."},
      {"a:b*c?.pdf", "a_b_c_.pdf"},
      {"x|y<z>.txt", "x_y_z_.txt"},
      {"q\"t\tu\u0085v\x7F" "w\u009Fx.txt", "q_t_u_v_w_x.txt"},
      {"\u00E4rger \u00A0(1).pdf", "\u00E4rger \u00A0(1).pdf"},
      {"", unusable},
      {" . . ", unusable},
      {". . .\u3000.", unusable},
      {". .x", " .x"},
      {"...", unusable},
      {"folder/", unusable},
      {"folder\\", unusable},
      {std::string(200, 'a'), std::string(200, 'a')},
      {std::string(201, 'a'), unusable},
      {"  " + std::string(200, 'a') + "  ", std::string(200, 'a')},  // counted after trimming
  };
  // Each row compares either the cleaned name or the error message, so one table covers both
  // outcomes.
  for (const Row& row : rows) {
    auto safe = safe_export_name(row.proposed);
    EXPECT_EQ(safe.ok() ? safe.value() : safe.error().message(), row.expected) << row.proposed;
  }
  // Bytes are counted, before replacement: 100 two-byte characters pass, 101 fail.
  std::string umlauts;
  // 100 copies of a two-byte character make exactly 200 bytes, the largest size that passes.
  for (int i = 0; i < 100; ++i) umlauts += "\u00FC";
  EXPECT_TRUE(safe_export_name(umlauts).ok());
  EXPECT_EQ(safe_export_name(umlauts + "\u00FC").error().message(), unusable);
  // 199 bytes plus ':' is 200 bytes before the ':' is replaced, so it passes.
  EXPECT_TRUE(safe_export_name(std::string(199, 'a') + ":").ok());
}

class PresetExportNameTest : public TempDirTest {
 protected:
  void touch(const std::string& name) { std::ofstream(root_ / name) << "x"; }
};

TEST_F(PresetExportNameTest, NumbersTheNameWhenTaken) {
  EXPECT_EQ(preset_export_name(root_, "report.pdf"), "report.pdf");
  touch("report.pdf");
  touch("report (1).pdf");
  // report.pdf and report (1).pdf are both taken, so numbering goes on to 2.
  EXPECT_EQ(preset_export_name(root_, "report.pdf"), "report (2).pdf");
  touch("notes");
  EXPECT_EQ(preset_export_name(root_, "notes"), "notes (1)");
  touch("archive.tar.gz");
  // Only the last dot splits stem from extension, so the number goes before .gz.
  EXPECT_EQ(preset_export_name(root_, "archive.tar.gz"), "archive.tar (1).gz");
  // A folder of that name counts as taken too.
  std::filesystem::create_directory(root_ / "data.csv");
  EXPECT_EQ(preset_export_name(root_, "data.csv"), "data (1).csv");
}

}  // namespace
}  // namespace tavrin
