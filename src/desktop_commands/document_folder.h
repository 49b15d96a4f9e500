// The documents of one folder, for the folder picker.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "webframe/status.h"

namespace tavrin {

// A folder may hold at most this many candidate documents.
inline constexpr size_t kFolderDocumentLimit = 200;

// The candidate documents (`is_supported_document`) directly inside `folder`
// (subfolders are not entered), sorted by the bytes of their names (so "C.pdf"
// comes before "a.pdf"). Entries that cannot be read are skipped. Fails with
// "the folder could not be read" when the folder cannot be opened, and with
// the folder-limit text when more than 200 candidates were found. Blocking.
webframe::ErrorOr<std::vector<std::filesystem::path>> list_document_folder(const std::filesystem::path& folder,
                                                                          const std::vector<std::string>& extensions);

}  // namespace tavrin
