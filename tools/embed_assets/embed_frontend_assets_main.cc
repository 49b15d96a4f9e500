// embed_frontend_assets <frontend folder> <output.cc> [symbol]
//
// Build step: turns the built frontend into C++ source that the host links, so
// that the host serves its boot page without reading any file at run time.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "asset_table_builder.h"
#include "cpp_emitter.h"
#include "file_io.h"

namespace fs = std::filesystem;

// Exits with 2 on wrong arguments and 1 when the folder or its index.html is missing or when any
// step throws. It exits with 0 after writing the source and printing a summary.
int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: embed_frontend_assets <frontend folder> <output.cc> [symbol]\n");
    return 2;
  }
  // The third argument, if given, overrides the default symbol name for the emitted table.
  const std::string symbol = argc == 4 ? argv[3] : "kEmbeddedFrontend";
  const fs::path folder = argv[1];
  try {
    if (!fs::is_directory(folder)) {
      std::fprintf(stderr,
                   "embed_frontend_assets: the built frontend is missing: %s does not exist.\n"
                   "Build it first: cd frontend && npm ci && npm run build (or: make frontend)\n",
                   folder.string().c_str());
      return 1;
    }
    // Checked before the folder is scanned, since a built frontend without index.html has no boot
    // page to serve.
    if (!fs::is_regular_file(folder / "index.html")) {
      std::fprintf(stderr,
                   "embed_frontend_assets: %s holds no index.html; rebuild the frontend "
                   "(cd frontend && npm run build)\n",
                   folder.string().c_str());
      return 1;
    }
    const tavrin::embed::BuiltAssetTable table = tavrin::embed::build_asset_table(folder);
    tavrin::embed::write_file(argv[2], tavrin::embed::emit_asset_table_source(table, symbol));

    // Totals for the summary line: bytes before compression and bytes stored, summed over all
    // files.
    size_t original = 0;
    size_t stored = 0;
    for (const auto& file : table.files) {
      original += file.contents.size();
      stored += file.stored.size();
    }
    std::printf("embedded %zu files (%zu bytes, %zu compressed), %zu script hashes\n",
                table.files.size(), original, stored, table.script_hashes.size());
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "embed_frontend_assets: %s\n", error.what());
    return 1;
  }
}
