/*
 * Lists a folder's candidate documents for the folder picker: it walks the entries with `readdir`,
 * tests each with `is_supported_document`, then sorts the paths and enforces the folder limit.
 */
#include "desktop_commands/document_folder.h"

#include <dirent.h>

#include <algorithm>
#include <memory>

#include "desktop_commands/document_types.h"

namespace tavrin {

webframe::ErrorOr<std::vector<std::filesystem::path>> list_document_folder(
    const std::filesystem::path& folder, const std::vector<std::string>& extensions) {
  // The `unique_ptr` closes the directory on every return.
  std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(folder.c_str()), ::closedir);
  if (!directory) return webframe::Error("the folder could not be read");
  std::vector<std::filesystem::path> documents;
  // The whole folder is looked at before counting.
  while (const dirent* entry = ::readdir(directory.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::filesystem::path path = folder / name;
    if (is_supported_document(path, extensions)) documents.push_back(std::move(path));
  }
  std::sort(documents.begin(), documents.end());
  // A folder with 201 candidates fails as a whole instead of yielding its first 200.
  if (documents.size() > kFolderDocumentLimit)
    return webframe::Error("the folder holds more than " + std::to_string(kFolderDocumentLimit) +
                           " documents; move a subset into its own folder");
  return documents;
}

}  // namespace tavrin
