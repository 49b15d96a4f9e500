// The text of a PDF as poppler's pdftotext reads it, for tests of the PDFs
// the backend writes.
#pragma once

#include <string>

namespace devbackend::testing {

// Empty when pdftotext cannot read the bytes (or is not installed).
std::string PdfText(const std::string& pdf);

}  // namespace devbackend::testing
