// One part of a multipart form, read as the body arrives rather than held
// whole: only the wanted part is kept, and only up to a size limit.
//
// A body over the limit is still read to its end (one over the server's own
// cap is skipped by the HTTP library), without keeping it, so that the client
// gets the route's own answer and its connection carries the next request.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace devbackend {

struct FormPart {
  enum class State {
    kRead,
    // The form has no part of that name, or the body is no form at all.
    kMissing,
    // The parts together (or a body that is no form) exceed the limit.
    kTooLarge,
  };
  State state = State::kMissing;
  // The part's content when read.
  std::string content;
};

// Reads the body through `reader` and answers the first part named `name`;
// nullopt when the body cannot be read (a broken form, a lost connection).
std::optional<FormPart> ReadFormPart(const httplib::Request& req, const httplib::Response& res,
                                     const httplib::ContentReader& reader, std::string_view name,
                                     size_t max_bytes);

}  // namespace devbackend
