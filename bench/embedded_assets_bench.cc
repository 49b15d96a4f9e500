// What serving the embedded frontend costs: every request decompresses its
// file again (nothing is cached), so the boot page and the files it loads
// are decompressed once per page load. The counters also report how many
// bytes the table adds to the executable.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "embedded_assets/embedded_asset_table.h"

namespace tavrin {
namespace {

// The absolute paths the boot page refers to (scripts, preloads, styles, icon).
std::vector<std::string> boot_page_references(const EmbeddedAssetTable& table) {
  const auto page = table.lookup_asset("/index.html");
  const std::string html(page->begin(), page->end());
  std::vector<std::string> refs;
  for (size_t at = html.find("=\"/"); at != std::string::npos; at = html.find("=\"/", at + 1)) {
    const size_t end = html.find('"', at + 2);
    const std::string ref = html.substr(at + 2, end - at - 2);
    if (table.lookup_asset(ref)) refs.push_back(ref);
  }
  return refs;
}

void BM_ServeBootPageAndItsFiles(benchmark::State& state) {
  const EmbeddedAssetTable table(kEmbeddedFrontend);
  std::vector<std::string> keys = {"/index.html"};
  for (const std::string& ref : boot_page_references(table)) keys.push_back(ref);
  size_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const std::string& key : keys) {
      auto contents = table.lookup_asset(key);
      bytes += contents->size();
      benchmark::DoNotOptimize(contents);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters["files"] = static_cast<double>(keys.size());
  state.counters["bytes_served"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ServeBootPageAndItsFiles)->Unit(benchmark::kMillisecond);

void BM_ServeBootPage(benchmark::State& state) {
  const EmbeddedAssetTable table(kEmbeddedFrontend);
  for (auto _ : state) {
    auto page = table.lookup_asset("/index.html");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_ServeBootPage)->Unit(benchmark::kMicrosecond);

void BM_LookupMiss(benchmark::State& state) {
  const EmbeddedAssetTable table(kEmbeddedFrontend);
  for (auto _ : state) {
    auto missing = table.lookup_asset("/assets/not-in-the-table-12345678.js");
    benchmark::DoNotOptimize(missing);
  }
}
BENCHMARK(BM_LookupMiss);

void BM_PageCspHashes(benchmark::State& state) {
  const EmbeddedAssetTable table(kEmbeddedFrontend);
  for (auto _ : state) {
    auto hashes = table.page_csp_hashes("/index.html");
    benchmark::DoNotOptimize(hashes);
  }
}
BENCHMARK(BM_PageCspHashes);

// Not a timing: the bytes of constant data the table puts into the
// executable (compressed streams, keys, hash texts and the index records).
void BM_TableSize(benchmark::State& state) {
  const EmbeddedAssetData& data = kEmbeddedFrontend;
  const EmbeddedAssetTable table(data);
  double stored = 0, original = 0, metadata = 0;
  for (const StoredAsset& file : data.files) {
    stored += static_cast<double>(file.stored.size());
    original += static_cast<double>(table.lookup_asset(file.key)->size());
    metadata += static_cast<double>(file.key.size() + sizeof(StoredAsset));
  }
  for (const CspHashSource& hash : data.script_hashes) {
    metadata += static_cast<double>(hash.source.size() + sizeof(CspHashSource));
  }
  metadata += static_cast<double>((data.file_index.pairs.size() + data.page_index.pairs.size()) *
                                  sizeof(DisplacementPair));
  for (const PageHashList& page : data.pages) {
    metadata += static_cast<double>(page.key.size() + sizeof(PageHashList));
  }
  for (auto _ : state) benchmark::DoNotOptimize(stored);
  state.counters["files"] = static_cast<double>(data.files.size());
  state.counters["file_bytes"] = original;
  state.counters["stored_bytes"] = stored;
  state.counters["index_and_key_bytes"] = metadata;
  state.counters["executable_bytes_added"] = stored + metadata;
}
BENCHMARK(BM_TableSize)->Iterations(1);

}  // namespace
}  // namespace tavrin

BENCHMARK_MAIN();
