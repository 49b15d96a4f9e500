#include "tests/pdf_text.h"

#include <cstdio>
#include <fstream>

#include "tests/backend_process.h"

namespace devbackend::testing {

std::string PdfText(const std::string& pdf) {
  const TempDataDir dir;
  const std::filesystem::path file = dir.path() / "file.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  const std::string command = "pdftotext -q -enc UTF-8 '" + file.string() + "' - 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return "";
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  return pclose(pipe) == 0 ? text : "";
}

}  // namespace devbackend::testing
