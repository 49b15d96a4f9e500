// A simple flowing PDF document: paragraphs, label and value rows and rules
// on A4 pages, laid out by Pango and written by cairo's PDF surface, so the
// text is real text (searchable, copyable, readable by pdftotext) in any
// script the system fonts cover.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/error_or.h"

namespace devbackend {

struct PdfStyle {
  double size = 10;  // points
  bool bold = false;
  bool muted = false;
  bool monospace = false;
};

class PdfDocument {
 public:
  // `title` becomes the document's title in its metadata.
  explicit PdfDocument(std::string_view title);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // A paragraph over the text width, wrapped, continued on the next page
  // when it does not fit; `indent` in points from the left margin.
  void Paragraph(std::string_view text, const PdfStyle& style = {}, double indent = 0);
  // A label in the left column and its value beside it.
  void Field(std::string_view label, std::string_view value, const PdfStyle& value_style = {});
  void Space(double points);
  // A thin line across the text width.
  void Rule();

  // The finished file; 500 PDF_FAILED when cairo reports an error.
  ErrorOr<std::string> Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace devbackend
