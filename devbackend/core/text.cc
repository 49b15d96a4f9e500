/*
 * UTF-8 helpers: a strict validity check, conversion of arbitrary file bytes to UTF-8, code point
 * decoding, and counts of characters and UTF-16 units. Utf16Index maps byte offsets to UTF-16
 * offsets and back. The lowercasing, normalising, label and trimming functions walk text with
 * NextCodePoint, which decodes without checking. They therefore give meaningful results only for
 * valid UTF-8, such as text that IsValidUtf8 accepts or DecodeTextFile produces.
 */
#include "core/text.h"

#include <algorithm>

namespace devbackend {
namespace {

// Encodes one code point in 1 to 4 bytes; for example, 0xE4 becomes 0xC3 0xA4 (0xC0|3, then
// 0x80|0x24).
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code points of Unicode's White_Space property, from tab to ideographic space.
bool IsWhiteSpace(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 ||
         cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Lowercases only ASCII, Latin-1, Latin Extended-A, basic Greek and Cyrillic capitals and capital
// sharp S; every other code point is returned unchanged.
uint32_t ToLowerCodePoint(uint32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 32;
  if (cp < 0xC0) return cp;
  if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 32;
  if (cp >= 0x100 && cp <= 0x17F) {
    if (cp == 0x130) return 'i';
    if (cp == 0x178) return 0xFF;
    // In Latin Extended-A, capitals sit on odd code points in 0x139–0x148 and 0x179–0x17E and on
    // even ones elsewhere. For example, 0x141 gives 0x142 and 0x100 gives 0x101.
    const bool odd_upper = (cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E);
    const bool even_upper = !odd_upper && cp != 0x138 && cp != 0x149 && cp != 0x17F;
    if (odd_upper && (cp % 2 == 1)) return cp + 1;
    if (even_upper && (cp % 2 == 0)) return cp + 1;
    return cp;
  }
  if (cp == 0x386) return 0x3AC;
  if (cp >= 0x388 && cp <= 0x38A) return cp + 37;
  if (cp == 0x38C) return 0x3CC;
  if (cp == 0x38E || cp == 0x38F) return cp + 63;
  if ((cp >= 0x391 && cp <= 0x3A1) || (cp >= 0x3A3 && cp <= 0x3AB)) return cp + 32;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 80;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 32;
  if (cp == 0x1E9E) return 0xDF;
  return cp;
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // Leads 0xC0 and 0xC1 could only start overlong two-byte forms, and leads from 0xF5 up exceed
    // U+10FFFF. These are rejected along with stray continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong three- and four-byte forms, values past U+10FFFF and surrogates are rejected. For
    // example, E0 80 80 decodes to 0 and fails.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

std::string DecodeTextFile(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  // Invalid text is read as Latin-1, one code point per byte, so any input yields valid UTF-8.
  for (char ch : bytes) AppendUtf8(out, static_cast<unsigned char>(ch));
  return out;
}

uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    ++i;
    return c;
  }
  size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
  uint32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len && i + k < s.size(); ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  }
  i += len;
  return cp;
}

size_t CodePointCount(std::string_view utf8) {
  size_t n = 0;
  for (char ch : utf8) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  }
  return n;
}

size_t Utf16Length(std::string_view utf8) {
  size_t n = 0;
  for (char ch : utf8) {
    const auto c = static_cast<unsigned char>(ch);
    // A four-byte character is one surrogate pair, which is two UTF-16 units.
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

namespace {

size_t SequenceLength(unsigned char lead) { return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2; }

}  // namespace

Utf16Index::Utf16Index(std::string_view utf8) : text_(utf8) {
  size_t byte = 0, unit = 0, chars = 0;
  while (byte < utf8.size()) {
    // A checkpoint is saved every kStride characters, so a lookup walks at most kStride characters
    // from the nearest one.
    if (chars++ % kStride == 0) checkpoints_.push_back({byte, unit});
    const size_t len = SequenceLength(static_cast<unsigned char>(utf8[byte]));
    unit += len == 4 ? 2 : 1;
    byte += len;
  }
  // The end checkpoint makes the list non-empty even for empty text, so std::prev in the lookups
  // always has an element.
  checkpoints_.push_back({utf8.size(), unit});
  utf16_length_ = unit;
}

size_t Utf16Index::ToUtf16(size_t byte_offset) const {
  auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), byte_offset,
                             [](size_t b, const Checkpoint& c) { return b < c.byte; });
  // upper_bound finds the first checkpoint past the offset; the one before it is the last at or
  // before the offset.
  const Checkpoint& from = *std::prev(it);
  size_t byte = from.byte, unit = from.unit;
  // An offset inside a multi-byte character maps to the unit after that character.
  while (byte < byte_offset && byte < text_.size()) {
    const size_t len = SequenceLength(static_cast<unsigned char>(text_[byte]));
    unit += len == 4 ? 2 : 1;
    byte += len;
  }
  return unit;
}

std::optional<size_t> Utf16Index::ToByte(size_t utf16_offset) const {
  if (utf16_offset > utf16_length_) return std::nullopt;
  auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), utf16_offset,
                             [](size_t u, const Checkpoint& c) { return u < c.unit; });
  const Checkpoint& from = *std::prev(it);
  size_t byte = from.byte, unit = from.unit;
  // Example: for "a" followed by a four-byte character, the units are 0, 1 and 3. Offset 2 walks
  // from 1 to 3 and gives nullopt.
  while (unit < utf16_offset) {
    const size_t len = SequenceLength(static_cast<unsigned char>(text_[byte]));
    unit += len == 4 ? 2 : 1;
    byte += len;
  }
  if (unit != utf16_offset) return std::nullopt;  // inside a surrogate pair
  return byte;
}

std::string ToLowerText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) AppendUtf8(out, ToLowerCodePoint(NextCodePoint(utf8, i)));
  return out;
}

std::string NormalizeSurface(std::string_view utf8) {
  std::string joined;
  joined.reserve(utf8.size());
  bool pending_blank = false;
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    const uint32_t cp = NextCodePoint(utf8, i);
    if (IsWhiteSpace(cp)) {
      // A blank is pending only after some text. Leading white space is therefore dropped, runs
      // collapse to one space, and trailing white space never emits one.
      pending_blank = !joined.empty();
      continue;
    }
    if (pending_blank) joined += ' ';
    pending_blank = false;
    joined.append(utf8.substr(start, i - start));
  }
  return ToLowerText(joined);
}

std::string CanonicalLabel(std::string_view utf8) {
  const std::string trimmed = Trim(utf8);
  std::string out;
  size_t i = 0;
  while (i < trimmed.size()) {
    const size_t start = i;
    const uint32_t cp = NextCodePoint(trimmed, i);
    // Umlauts and sharp s are spelled out and ASCII letters are raised, so " Straße " gives
    // "STRASSE"; other characters keep their original bytes.
    switch (cp) {
      case 0xC4: case 0xE4: out += "AE"; break;
      case 0xD6: case 0xF6: out += "OE"; break;
      case 0xDC: case 0xFC: out += "UE"; break;
      case 0xDF: case 0x1E9E: out += "SS"; break;
      default:
        if (cp >= 'a' && cp <= 'z') {
          out += static_cast<char>(cp - 32);
        } else {
          out.append(trimmed, start, i - start);
        }
    }
  }
  return out;
}

std::string Trim(std::string_view s) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  size_t b = 0, e = s.size();
  while (b < e && is_space(s[b])) ++b;
  while (e > b && is_space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimUnicodeSpace(std::string_view utf8) {
  size_t begin = utf8.size();
  size_t end = 0;  // just after the last character that is not white space
  size_t i = 0;
  while (i < utf8.size()) {
    const size_t start = i;
    if (IsWhiteSpace(NextCodePoint(utf8, i))) continue;
    begin = std::min(begin, start);
    end = i;
  }
  // With no non-space character, begin stays at the size and end at 0, so all-white-space or empty
  // text gives an empty string.
  return begin < end ? std::string(utf8.substr(begin, end - begin)) : std::string();
}

}  // namespace devbackend
