#include "tests/pdf_text.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/backend_process.h"

namespace devbackend::testing {
namespace {

// What `pdftotext <options> file -` prints for the bytes.
std::string Pdftotext(const std::string& pdf, const std::string& options) {
  const TempDataDir dir;
  const std::filesystem::path file = dir.path() / "file.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  const std::string command =
      "pdftotext -q -enc UTF-8 " + options + " '" + file.string() + "' - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  return pclose(pipe) == 0 ? text : "";
}

}  // namespace

std::string PdfText(const std::string& pdf) { return Pdftotext(pdf, ""); }

std::vector<std::string> PdfPageTexts(const std::string& pdf) {
  // pdftotext ends every page with a form feed.
  std::vector<std::string> pages;
  std::string text = PdfText(pdf);
  for (size_t from = 0, feed; (feed = text.find('\f', from)) != std::string::npos; from = feed + 1) {
    pages.push_back(text.substr(from, feed - from));
  }
  return pages;
}

std::vector<PdfWord> PdfWords(const std::string& pdf) {
  // Tab-separated: level, page_num, par_num, block_num, line_num, word_num,
  // left, top, width, height, conf, text; level 5 rows are words.
  std::vector<PdfWord> words;
  std::istringstream rows(Pdftotext(pdf, "-tsv"));
  std::string row;
  while (std::getline(rows, row)) {
    std::vector<std::string> cells;
    std::istringstream fields(row);
    for (std::string cell; std::getline(fields, cell, '\t');) cells.push_back(cell);
    if (cells.size() != 12 || cells[0] != "5") continue;
    words.push_back({std::stoi(cells[1]), std::stod(cells[6]), std::stod(cells[8]), cells[11]});
  }
  return words;
}

}  // namespace devbackend::testing
