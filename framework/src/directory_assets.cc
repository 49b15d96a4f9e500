/*
 * Serves an application's assets straight from a directory: each lookup maps the key under the
 * root and reads the whole file from disk. Nothing is prepared ahead, the listing is empty and
 * pages get no CSP hashes.
 */
#include "webframe/directory_assets.h"

#include <fstream>
#include <iterator>

namespace webframe {
namespace {

class DirectoryAssets : public AssetProvider {
 public:
  explicit DirectoryAssets(std::filesystem::path root) : root_(std::move(root)) {}

  void prepare_assets() override {}

  std::optional<std::vector<uint8_t>> lookup_asset(std::string_view key) const override {
    // Keys are absolute and never climb out of the root.
    if (!key.starts_with('/') || key.find("/../") != std::string_view::npos || key.ends_with("/.."))
      return std::nullopt;
    // The leading '/' is stripped because joining an absolute path would replace the root;
    // "/css/a.css" becomes root/"css/a.css".
    std::filesystem::path file = root_ / std::filesystem::path(key.substr(1));
    std::error_code error;
    // Directories, missing files and stat failures all answer no asset; the error code keeps the
    // check from throwing.
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // The file is read anew on each lookup; nothing is cached.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<AssetEntry> list_assets() const override { return {}; }

  std::vector<CspSourceHash> page_csp_hashes(std::string_view) const override { return {}; }

 private:
  const std::filesystem::path root_;
};

}  // namespace

std::shared_ptr<AssetProvider> make_directory_assets(std::filesystem::path root) {
  return std::make_shared<DirectoryAssets>(std::move(root));
}

}  // namespace webframe
