// The documents the application reads: nine types by extension, at most
// 50 MiB each, and the rules that decide which files count as documents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webframe/status.h"

namespace tavrin {

// Lower-case, without dots, in this order.
inline constexpr std::string_view kDocumentExtensions[] = {"pdf", "docx", "txt", "csv", "rtf",
                                                           "odt", "xlsx", "eml", "msg"};
// 50 MiB; a file of exactly this size is accepted.
inline constexpr uint64_t kDocumentSizeLimit = 52'428'800;

// Whether `lower`, a lower-case extension without dots, is one of the nine.
bool is_document_extension(std::string_view lower);

// A request's extension list as the dialog filter and the candidate test use
// it: each entry trimmed of white space, stripped of leading dots and
// lower-cased (ASCII), repeats dropped, first appearance kept. Fails with
// "unsupported document extension" at the first entry that is not one of the
// nine, and with "at least one document extension is required" for an empty
// list.
webframe::ErrorOr<std::vector<std::string>> normalize_extensions(const std::vector<std::string>& requested);

// The extension of a file name: the text after its last dot, unless that dot
// is the name's first character ("a.PDF" gives "PDF", "a." gives "", ".pdf"
// and "notes" give none).
std::optional<std::string> extension_of(const std::filesystem::path& name);

// ASCII lower-casing; other bytes unchanged.
std::string ascii_lowercase(std::string_view text);

// A candidate document: its final name is UTF-8, does not start with "." or
// "~$" (hidden files, office lock files), has one of `extensions` (letter
// case ignored), and the path is a regular file when looked at without
// following links (no folder, no link, no device or pipe).
bool is_supported_document(const std::filesystem::path& path, const std::vector<std::string>& extensions);

}  // namespace tavrin
