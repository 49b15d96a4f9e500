#include "file_io.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavrin::embed {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream contents;
  contents << in.rdbuf();  // an empty file leaves `contents` failed but empty
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return std::move(contents).str();
}

void write_file(const std::filesystem::path& path, const std::string& contents) {
  std::error_code ec;
  const std::filesystem::path temp = path.string() + ".tmp";
  // The build names outputs in folders of its binary tree that nothing else creates.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) throw std::runtime_error("cannot write " + path.string() + ": " + ec.message());
}

}  // namespace tavrin::embed
