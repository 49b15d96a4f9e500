#include "text_argument_body.h"

#include <cstdint>
#include <cstring>

namespace webframe::detail {
namespace {

constexpr const char* kMalformed = "IPC call refused: the text argument's body is malformed";

// The length of the UTF-8 sequence that `lead` starts, 0 if none does.
size_t sequence_length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `bytes` is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF. Runs of ASCII, the common case, go eight bytes at
// a time.
bool is_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint8_t* end = p + bytes.size();
  while (p < end) {
    if (end - p >= 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const size_t length = sequence_length(*p);
    if (length == 0 || static_cast<size_t>(end - p) < length) return false;
    for (size_t i = 1; i < length; ++i)
      if ((p[i] & 0xC0) != 0x80) return false;
    if ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] > 0x9F) || (p[0] == 0xF0 && p[1] < 0x90) ||
        (p[0] == 0xF4 && p[1] > 0x8F))
      return false;
    p += length;
  }
  return true;
}

}  // namespace

ErrorOr<Json> read_text_argument_body(std::string body) {
  const size_t head_end = body.find('\n');
  if (head_end == std::string::npos) return Error(kMalformed);
  Json head = Json::parse(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(head_end), nullptr, false);
  if (!head.is_object() || !head.contains("text") || !head["text"].is_string() || !head.contains("args") ||
      !head["args"].is_object())
    return Error(kMalformed);
  const std::string name = head["text"].get<std::string>();
  Json args = std::move(head["args"]);
  if (args.contains(name)) return Error(kMalformed);
  // The text is moved, not copied: it may be tens of megabytes.
  body.erase(0, head_end + 1);
  if (!is_utf8(body)) return Error(kMalformed);
  args[name] = std::move(body);
  return args;
}

}  // namespace webframe::detail
