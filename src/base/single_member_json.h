// Strict reading of the small JSON records the broker receives and stores:
// objects whose one member of interest must be present exactly once.
#pragma once

#include <optional>
#include <string_view>

#include "webframe/json.h"

namespace tavrin {

// Reads `text` as one JSON value holding the member `key` of type `kind`
// (a string or a boolean) and answers that member's value.
//
// Accepted: an object with `key` exactly once and of type `kind`, whatever
// further members it holds (they are skipped, but must be valid JSON); or an
// array whose only element is such a value. White space may surround the
// value. Refused (nothing): text that is not UTF-8 JSON, a byte-order mark,
// an empty text, anything after the value, `key` missing, given twice or of
// another type, numbers out of range.
//
// A DOM parse cannot do this: it keeps the last of two equal keys silently.
std::optional<webframe::Json> read_single_member(std::string_view text, std::string_view key,
                                                 webframe::Json::value_t kind);

}  // namespace tavrin
