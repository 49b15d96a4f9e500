// The text of a PDF as poppler's pdftotext reads it, for tests of the PDFs
// the backend writes.
#pragma once

#include <string>
#include <vector>

namespace devbackend::testing {

// Empty when pdftotext cannot read the bytes (or is not installed).
std::string PdfText(const std::string& pdf);

// The text of each page, in order.
std::vector<std::string> PdfPageTexts(const std::string& pdf);

// A word as pdftotext places it: its text and its box in points.
struct PdfWord {
  int page = 0;
  double left = 0;
  double width = 0;
  std::string text;
};

// Every word of the document, in reading order.
std::vector<PdfWord> PdfWords(const std::string& pdf);

}  // namespace devbackend::testing
