/*
 * Turns a built frontend folder into the in-memory asset table and, through view_table, into the
 * form the host reads. scan_folder walks the folder, keys each regular file by its path,
 * re-serialises HTML pages and hashes their inline scripts, then sorts by key. build_asset_table
 * hashes every .js file and builds a perfect-hash index over all keys. It lays the files out in
 * slot order, compresses them on several threads, and builds a second index over the pages alone.
 * view_table only refers to the built table, so that table must stay alive while the view is used.
 */
#include "asset_table_builder.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <thread>

#include "file_io.h"
#include "html_reserializer.h"
#include "perfect_hash_search.h"

namespace tavrin::embed {
namespace {

namespace fs = std::filesystem;

// Every file is compressed with both settings; the test reads the 22-bit window back from each
// stream's first byte.
constexpr int kBrotliQuality = 9;
constexpr int kBrotliWindowBits = 22;

// Lowers ASCII letters only; every other byte, including UTF-8, passes through unchanged.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// One file as read: pages already hold their re-serialised HTML and the CSP hashes of their inline
// scripts.
struct Scanned {
  std::string key;
  std::string contents;
  std::vector<BuiltHash> page_hashes;  // only for pages
  bool is_page = false;
};

// Throws std::runtime_error naming the folder if it is not a directory or cannot be listed. Files
// at any depth are read, and other entries are skipped. Each key is "/" plus the forward-slash
// relative path, so folder/assets/a.js becomes "/assets/a.js".
std::vector<Scanned> scan_folder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    throw std::runtime_error("frontend folder not found: " + folder.string());
  }
  std::vector<Scanned> scanned;
  fs::recursive_directory_iterator it(folder, ec);
  if (ec) throw std::runtime_error("cannot list " + folder.string() + ": " + ec.message());
  // increment(ec) reports failures through ec instead of throwing, so ec is checked at the top of
  // each pass and again after the loop.
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) throw std::runtime_error("cannot list " + folder.string() + ": " + ec.message());
    if (!it->is_regular_file()) continue;
    Scanned file;
    file.key = "/" + it->path().lexically_relative(folder).generic_string();
    file.contents = read_file(it->path());
    // The suffix test is case-sensitive, so only names ending exactly in ".html" are re-serialised
    // and counted as pages.
    if (file.key.ends_with(".html")) {
      ReserializedPage page = reserialize_html(file.contents);
      file.contents = std::move(page.html);
      for (const std::string& script : page.inline_scripts) {
        file.page_hashes.push_back({CspHashKind::kScript, csp_sha256_source(script)});
      }
      file.is_page = true;
    }
    scanned.push_back(std::move(file));
  }
  if (ec) throw std::runtime_error("cannot list " + folder.string() + ": " + ec.message());
  // Directory order is the file system's; sort for reproducible output.
  std::sort(scanned.begin(), scanned.end(),
            [](const Scanned& a, const Scanned& b) { return a.key < b.key; });
  return scanned;
}

// Compression at quality 9 dominates the build step; the files are
// independent, so they are compressed side by side.
void compress_all(std::vector<BuiltFile>& files) {
  // Each fetch-add hands out the next unclaimed index, so every file is compressed exactly once
  // whatever the thread count.
  std::atomic<size_t> next{0};
  // One slot per file means threads never write the same slot; after the joins, the failure with
  // the lowest index is rethrown.
  std::vector<std::exception_ptr> errors(files.size());
  auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++) {
      try {
        const BuiltFile& file = files[i];
        files[i].stored = brotli_compress(std::string_view(reinterpret_cast<const char*>(file.contents.data()),
                                                           file.contents.size()));
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> workers;
  // hardware_concurrency() may return 0, which the max turns into 1; the count is capped at 8.
  // With 4 cores, the caller plus 3 threads work.
  const unsigned count = std::max(1u, std::min(std::thread::hardware_concurrency(), 8u));
  for (unsigned i = 1; i < count; ++i) workers.emplace_back(work);
  // The calling thread takes part too, so a count of 1 starts no thread at all.
  work();
  for (std::thread& worker : workers) worker.join();
  // Errors are rethrown only after every join, so no thread is still using `files` when the
  // exception leaves.
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace

// sodium_init returns 1 when libsodium is already set up and negative only on failure, so calling
// it for every hash is harmless.
std::string csp_sha256_source(std::string_view bytes) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to initialise");
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The encoded length counts the closing NUL: 32 digest bytes become 44 base64 characters, so the
  // result is 8 + 44 + 1 = 53 characters.
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + base64 + "'";
}

std::vector<uint8_t> brotli_compress(std::string_view bytes) {
  // The worst-case output size; 0 means the input is too large. `size` then goes in as the buffer
  // size and comes back as the real length.
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) throw std::runtime_error("file too large to compress");
  std::vector<uint8_t> out(size);
  if (!BrotliEncoderCompress(kBrotliQuality, kBrotliWindowBits, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Script hashes come from the scanned contents, which for pages are the re-serialised HTML. Files
// are compressed only after they are placed in index-slot order.
BuiltAssetTable build_asset_table(const fs::path& folder) {
  std::vector<Scanned> scanned = scan_folder(folder);
  BuiltAssetTable table;

  std::vector<const Scanned*> scripts;
  for (const Scanned& file : scanned) {
    if (file.key.ends_with(".js")) scripts.push_back(&file);
  }
  // Orders scripts by lowercased key. The sort is stable, so keys that differ only in letter case
  // keep their byte order from the scan. Example: /assets/chunk-c3.js, /assets/index-a1.js,
  // /assets/Vendor-b2.js.
  std::stable_sort(scripts.begin(), scripts.end(), [](const Scanned* a, const Scanned* b) {
    return lower(a->key) < lower(b->key);
  });
  for (const Scanned* script : scripts) {
    table.script_hashes.push_back({CspHashKind::kScript, csp_sha256_source(script->contents)});
  }

  std::vector<std::string> keys;
  for (const Scanned& file : scanned) keys.push_back(file.key);
  // slot_to_key[s] is the index in `keys`, which is parallel to `scanned`, of the key stored in
  // slot s. Hence files[s] belongs to slot s.
  FoundIndex file_index = find_perfect_hash(keys);
  table.file_index = {file_index.hash_key, file_index.pairs};
  for (size_t key : file_index.slot_to_key) {
    const Scanned& file = scanned[key];
    table.files.push_back({file.key, std::vector<uint8_t>(file.contents.begin(), file.contents.end()), {}});
  }
  compress_all(table.files);

  std::vector<const Scanned*> pages;
  std::vector<std::string> page_keys;
  for (const Scanned& file : scanned) {
    if (!file.is_page) continue;
    pages.push_back(&file);
    page_keys.push_back(file.key);
  }
  // page_keys is parallel to pages, so slot_to_key indexes pages here.
  FoundIndex page_index = find_perfect_hash(page_keys);
  table.page_index = {page_index.hash_key, page_index.pairs};
  for (size_t key : page_index.slot_to_key) {
    table.pages.push_back({pages[key]->key, pages[key]->page_hashes});
  }
  return table;
}

// Copies only the keys, stored bytes and hash lists into the view's own vectors, then points the
// EmbeddedAssetData at those vectors.
TableView view_table(const BuiltAssetTable& table) {
  TableView view;
  for (const BuiltFile& file : table.files) view.files.push_back({file.key, file.stored});
  for (const BuiltHash& hash : table.script_hashes) view.script_hashes.push_back({hash.kind, hash.source});
  for (const BuiltPage& page : table.pages) {
    std::vector<CspHashSource> hashes;
    for (const BuiltHash& hash : page.hashes) hashes.push_back({hash.kind, hash.source});
    view.page_hashes.push_back(std::move(hashes));
  }
  // This runs only once page_hashes is complete, so no later push_back into it moves a list that a
  // pages entry was built from.
  for (size_t i = 0; i < table.pages.size(); ++i) {
    view.pages.push_back({table.pages[i].key, view.page_hashes[i]});
  }
  view.data = EmbeddedAssetData{{table.file_index.hash_key, table.file_index.pairs},
                                view.files,
                                view.script_hashes,
                                {table.page_index.hash_key, table.page_index.pairs},
                                view.pages};
  return view;
}

}  // namespace tavrin::embed
