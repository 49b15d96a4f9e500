/*
 * Streams a request body through httplib's ContentReader. It keeps only the first multipart part
 * with the wanted name and counts every byte against the limit.
 */
#include "http/form_part.h"

namespace devbackend {

std::optional<FormPart> ReadFormPart(const httplib::Request& req, const httplib::Response& res,
                                     const httplib::ContentReader& reader, std::string_view name,
                                     size_t max_bytes) {
  FormPart part;
  size_t received = 0;
  bool in_part = false;
  // Always returns true, so reading goes on past the limit and drains the body. The content is
  // freed once the total exceeds max_bytes.
  const auto take = [&](const char* data, size_t size) {
    received += size;
    if (received > max_bytes) {
      part.state = FormPart::State::kTooLarge;
      std::string().swap(part.content);
    } else if (in_part) {
      part.content.append(data, size);
    }
    return true;
  };
  bool read = false;
  if (req.is_multipart_form_data()) {
    const auto start_part = [&](const httplib::MultipartFormData& header) {
      // Once a part has been read the state is no longer kMissing, so a later part of the same
      // name is not kept.
      in_part = part.state == FormPart::State::kMissing && header.name == name;
      if (in_part) part.state = FormPart::State::kRead;
      return true;
    };
    read = reader(start_part, take);
  } else {
    // A non-form body is only counted, never kept, so it ends as kMissing or kTooLarge.
    read = reader(take);
  }
  // The HTTP library refuses a body over its own cap before any of it arrives here.
  if (res.status == 413) part.state = FormPart::State::kTooLarge;
  if (part.state == FormPart::State::kTooLarge) return FormPart{FormPart::State::kTooLarge, {}};
  if (!read) return std::nullopt;
  return part;
}

}  // namespace devbackend
