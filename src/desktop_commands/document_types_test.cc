/*
 * Table tests for the document-type rules: how requested extension lists are normalized or
 * refused, how a file name's extension is found, and which files in a temporary directory count as
 * candidates.
 */
#include "desktop_commands/document_types.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testing/test_temp_dir.h"

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;

TEST(NormalizeExtensionsTest, TrimsStripsLowerCasesAndDropsRepeats) {
  struct Row {
    Strings requested;
    std::variant<Strings, std::string> expected;  // the list or the error text
  } rows[] = {
      {{" .PDF", "pdf", "..Docx"}, Strings{"pdf", "docx"}},
      {{"\u00A0txt\u3000", "TXT", "csv"}, Strings{"txt", "csv"}},
      {{"msg", "eml", "xlsx", "odt", "rtf"}, Strings{"msg", "eml", "xlsx", "odt", "rtf"}},
      {{}, "at least one document extension is required"},
      {{"pdf", "exe"}, "unsupported document extension"},
      {{""}, "unsupported document extension"},
      {{"."}, "unsupported document extension"},
      {{". pdf"}, "unsupported document extension"},  // the blank after the dot stays
      {{"p df"}, "unsupported document extension"},
      {{"\u0130pdf"}, "unsupported document extension"},  // only ASCII letters are lower-cased
      {{"exe", ""}, "unsupported document extension"},
  };
  // The no-break and ideographic spaces are trimmed. A bad entry fails the list even after good
  // ones, and "exe" fails before the blank entry is reached.
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.requested));
    auto normalized = normalize_extensions(row.requested);
    // A row holding a list expects success with exactly that list; a row holding a string expects
    // that error text.
    if (const auto* list = std::get_if<Strings>(&row.expected)) {
      ASSERT_TRUE(normalized.ok()) << normalized.error().message();
      EXPECT_EQ(normalized.value(), *list);
    } else {
      ASSERT_TRUE(normalized.is_error());
      EXPECT_EQ(normalized.error().message(), std::get<std::string>(row.expected));
    }
  }
}

TEST(ExtensionOfTest, TakesThePartAfterTheLastDotThatIsNotFirst) {
  EXPECT_EQ(extension_of("/a/report.final.PDF"), "PDF");
  EXPECT_EQ(extension_of("/a/report."), "");
  EXPECT_EQ(extension_of("/a/.pdf"), std::nullopt);
  EXPECT_EQ(extension_of("/a/notes"), std::nullopt);
  // Only the final name is searched, so the dot in the folder "a.b" does not count.
  EXPECT_EQ(extension_of("/a.b/notes"), std::nullopt);
}

class CandidateTest : public TempDirTest {
 protected:
  std::filesystem::path file(const std::string& name) {
    std::filesystem::path path = root_ / name;
    std::ofstream(path) << "x";
    return path;
  }
};

TEST_F(CandidateTest, AcceptsVisibleRegularFilesOfTheRequestedTypes) {
  const Strings pdf_docx = {"pdf", "docx"};
  std::filesystem::create_directory(root_ / "folder.pdf");
  // The link's target is itself a candidate, so the link row fails only for being a link.
  std::filesystem::create_symlink(file("target.pdf"), root_ / "link.pdf");
  ASSERT_EQ(::mkfifo((root_ / "pipe.pdf").c_str(), 0600), 0);
  struct Row {
    std::filesystem::path path;
    bool candidate;
  } rows[] = {
      {file("a.pdf"), true},
      {file("A.PDF"), true},
      {file("b.DocX"), true},
      {file("notes.exe"), false},
      {file(".x.pdf"), false},
      {file("~$x.docx"), false},
      {file("~x.docx"), true},
      {file("pdf"), false},
      {file("a.pdf.txt"), false},
      {file(std::string("bad\xFF.pdf")), false},  // a name that is not UTF-8
      {root_ / "folder.pdf", false},
      {root_ / "link.pdf", false},
      {root_ / "pipe.pdf", false},
      {root_ / "missing.pdf", false},
  };
  // "~x.docx" passes because only "~$" marks a lock file. "a.pdf.txt" fails because only the last
  // extension counts, and "pdf" has no dot at all.
  for (const Row& row : rows) EXPECT_EQ(is_supported_document(row.path, pdf_docx), row.candidate) << row.path;
}

}  // namespace
}  // namespace tavrin
