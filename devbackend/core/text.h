// Text helpers: UTF-8 checks and decoding, UTF-16 offsets, surface keys.
//
// Documents are kept as UTF-8, but every offset on the wire counts UTF-16
// code units (what the frontend's strings index), so a character outside the
// Basic Multilingual Plane counts two and a CR of a CRLF pair counts one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devbackend {

bool IsValidUtf8(std::string_view s);

// Bytes of a text file as UTF-8: a UTF-8 byte-order mark is dropped; bytes
// that are not valid UTF-8 are read as Latin-1, the usual encoding of older
// plain-text files.
std::string DecodeTextFile(std::string_view bytes);

// Number of Unicode code points of valid UTF-8 text.
size_t CodePointCount(std::string_view utf8);

// Number of UTF-16 code units of valid UTF-8 text.
size_t Utf16Length(std::string_view utf8);

// Maps between byte offsets of a UTF-8 text and UTF-16 code-unit offsets.
// Keeps a checkpoint every 64 characters, so the index stays small next to
// the text and a lookup scans at most 64 characters.
class Utf16Index {
 public:
  // `utf8` must be valid UTF-8 and outlive the index.
  explicit Utf16Index(std::string_view utf8);

  size_t utf16_length() const { return utf16_length_; }
  // The UTF-16 offset of a byte offset that starts a character (or the end).
  size_t ToUtf16(size_t byte_offset) const;
  // The byte offset of a UTF-16 offset; nullopt when it lies past the end
  // or between the two halves of a surrogate pair.
  std::optional<size_t> ToByte(size_t utf16_offset) const;

 private:
  struct Checkpoint {
    size_t byte;
    size_t unit;
  };
  static constexpr size_t kStride = 64;
  std::string_view text_;
  std::vector<Checkpoint> checkpoints_;
  size_t utf16_length_ = 0;
};

// Lower-cases letters of the Latin, Greek and Cyrillic scripts (the scripts
// of the documents this stand-in expects); other characters are kept.
std::string ToLowerText(std::string_view utf8);

// The surface key of entity-label overrides and mapping values: white-space
// runs (Unicode white space) become one blank, leading and trailing white
// space is dropped, letters are lower-cased.
std::string NormalizeSurface(std::string_view utf8);

// A label as users type it (e.g. "Mandant", "Müller_A") made into the
// placeholder prefix form: trimmed, German umlauts and sharp s spelled out
// (Ä→AE), ASCII letters upper-cased. The result may still be invalid.
std::string CanonicalLabel(std::string_view utf8);

std::string Trim(std::string_view s);

// Valid UTF-8 text without Unicode white space (the White_Space property:
// also U+00A0, U+3000 and the like) at either end.
std::string TrimUnicodeSpace(std::string_view utf8);

// Decodes the code point at byte offset i of valid UTF-8 text and advances i.
uint32_t NextCodePoint(std::string_view utf8, size_t& i);

}  // namespace devbackend
