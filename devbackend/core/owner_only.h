// Narrowing what the stand-in keeps in the data directory to its user,
// without ever following a symbolic link. Whoever can write the data
// directory can put a link in place of a file or a folder of it; a mode
// change made through that link would land on a file or folder of the
// user's elsewhere. What is a link is left as it is and named in the error.
#pragma once

#include <filesystem>

#include "core/error_or.h"

namespace devbackend {

// Whether `path` is a folder itself, not a link to one.
bool IsOwnFolder(const std::filesystem::path& path);

// Sets the file `path` to 0600 where it grants more. A missing file is no
// error; a link in its place is (500 DATA_DIR_LINK), and is left as it is.
Status KeepFileToOwner(const std::filesystem::path& path);

// Sets the folder `path` to 0700 where it grants more. A missing folder is
// no error; a link in its place is (500 DATA_DIR_LINK), and is left as it
// is.
Status KeepFolderToOwner(const std::filesystem::path& path);

// The same, and every file directly in the folder set to 0600. Links in it
// are left as they are and named in the error, once everything else is
// narrowed.
Status KeepFolderAndFilesToOwner(const std::filesystem::path& path);

}  // namespace devbackend
