// A command call whose one long text argument travels outside the JSON of
// the others, so that neither side has to escape, copy or parse tens of
// megabytes of text: the body is the JSON object
//   {"text": <the argument's name>, "args": {<the other arguments>}}
// then a line break (JSON text holds none of its own), then the argument's
// text as UTF-8.
#pragma once

#include <cstddef>
#include <string>

#include "webframe/json.h"
#include "webframe/status.h"

namespace webframe::detail {

// The Content-Type that marks such a body.
inline constexpr const char* kTextArgumentType = "application/x-webframe-text-argument";
// Text arguments from this many characters on travel this way.
inline constexpr size_t kLargeTextFrom = size_t{1} << 20;

// The arguments object the call's JSON form would have given. Fails for a
// body without the line break, a head that is not as above, a name that the
// other arguments hold too, or text that is not valid UTF-8.
ErrorOr<Json> read_text_argument_body(std::string body);

}  // namespace webframe::detail
