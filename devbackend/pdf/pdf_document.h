// A simple flowing PDF document: paragraphs, label and value rows and rules
// on A4 pages, laid out by Pango and written by cairo's PDF surface, so the
// text is real text (searchable, copyable, readable by pdftotext) in any
// script the system fonts cover. Text is printed as it is: a word too long
// for its line breaks between two characters, without a hyphen added.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_or.h"

namespace devbackend {

struct PdfStyle {
  double size = 10;  // points
  bool bold = false;
  bool muted = false;
  bool monospace = false;
};

// One paragraph of a block that is kept together (PdfDocument::KeepTogether).
struct PdfParagraph {
  std::string text;
  PdfStyle style{};
  double indent = 0;  // points from the left margin
};

// The label of page `page` of `pages`, such as "Page 2 of 5".
using PdfPageLabel = std::function<std::string(int page, int pages)>;

class PdfDocument {
 public:
  // `title` becomes the document's title in its metadata. With a
  // `page_label`, every page also carries the title at its top and its label
  // at its bottom, so a missing page shows.
  explicit PdfDocument(std::string_view title, PdfPageLabel page_label = nullptr);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // A paragraph over the text width, wrapped, continued on the next page
  // when it does not fit; `indent` in points from the left margin.
  void Paragraph(std::string_view text, const PdfStyle& style = {}, double indent = 0);
  // Paragraphs that stay on one page together: when they do not fit on the
  // rest of this page they begin the next one. Only a block taller than a
  // whole page is continued over pages, as paragraphs are.
  void KeepTogether(const std::vector<PdfParagraph>& paragraphs);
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
