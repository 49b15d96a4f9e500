// An AssetProvider over a directory on disk: the key "/a/b.js" is the file
// "<root>/a/b.js". Files are read on every lookup and carry no policy hashes.
// Meant for development and tests; an application ships its files embedded.
#pragma once

#include <filesystem>
#include <memory>

#include "webframe/asset_provider.h"

namespace webframe {

std::shared_ptr<AssetProvider> make_directory_assets(std::filesystem::path root);

}  // namespace webframe
