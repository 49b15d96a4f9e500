// The URL standard's basic URL parser for absolute URLs (no base URL), giving
// the components the way browsers do. Decisions about addresses (which origin
// a page is on, which link may be opened) must see a URL exactly as the page
// and the browser engine see it; RFC 3986 parsers disagree on backslashes,
// tabs and newlines, percent-escapes and numeric hosts.
#include "webframe/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "percent_decode.h"

namespace webframe {
namespace {

// Marks the position past the input's end. Bytes are read as 0 to 255, so -1 cannot clash with any
// byte.
constexpr int kEof = -1;

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex(int c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only ASCII letters change; the bytes of UTF-8 sequences are left as they are.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string ascii_lowercase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_special(std::string_view scheme) {
  return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" || scheme == "ws" ||
         scheme == "wss";
}

// file is special but has no default port here. A file URL never reaches the Port state, so this
// never matters for it.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The percent-encode sets, each a superset of the one before it. Bytes from
// 0x80 up (the UTF-8 form of non-ASCII code points) are in every set.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  // Controls, DEL and every byte from 0x80 up are encoded in every set; the switch only decides
  // about printable ASCII.
  if (c < 0x20 || c > 0x7E) return true;
  auto any_of = [c](const char* chars) { return std::strchr(chars, c) != nullptr; };
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return any_of(" \"<>`");
    case EncodeSet::Query:
      return any_of(" \"#<>");
    case EncodeSet::SpecialQuery:
      return any_of(" \"#<>'");
    case EncodeSet::Path:
      return any_of(" \"#<>?`{}");
    case EncodeSet::Userinfo:
      return any_of(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(c, set)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  // Upper-case hex: a space, 0x20, becomes %20, and byte 0xC3 becomes %C3.
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  for (char c : text) append_encoded(out, static_cast<unsigned char>(c), set);
  return out;
}

int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  // Valid only for hex digits; every caller checks is_ascii_hex first.
  return ascii_lower(c) - 'a' + 10;
}

bool is_forbidden_host_code_point(unsigned char c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || std::strchr(" #/:<>?@[\\]^|", c) != nullptr;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  // Domains also refuse every C0 control, DEL and %, which the check after percent-decoding relies
  // on.
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// ---- IPv4 ----

// A part of an IPv4 address: decimal, octal with a leading 0, hex with 0x.
std::optional<uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare prefix is zero, so "0x" gives 0. A lone "0" takes the decimal branch and gives 0 too.
  if (input.empty()) return 0;
  uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_ascii_hex(c))
      digit = hex_value(c);
    else if (radix != 16 && c >= '0' && c < '0' + radix)
      digit = c - '0';
    else
      return std::nullopt;
    // Anything past 2^32 is too large for any part; stop growing there.
    value = std::min<uint64_t>(value * radix + digit, uint64_t{1} << 40);
  }
  // Example: 0x7f gives 127 and 017 gives 15, while 08 fails because 8 is not an octal digit.
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    // A trailing dot gives a final empty part, and an empty text gives one empty part.
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // A single trailing dot is ignored, as in 1.2.3.4. (with the final dot), while a text that is
  // only empty is not a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // An all-digit last label counts without parsing. An oversized one like 99999999999 therefore
  // still goes to the IPv4 parser, which refuses it.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(c); })) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  // Only one empty part, left by a final dot, is dropped; an empty part anywhere else fails the
  // number parse below.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // With n parts the last one fills the remaining bytes and must stay below 2^(8·(5−n)): one part
  // must be below 2^32, and with four parts the last must be below 256.
  if (numbers.back() >= (uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  uint64_t address = numbers.back();
  // Example: 127.1 gives the parts 127 and 1, so the address is 1 + (127 << 24), written as
  // 127.0.0.1.
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// ---- IPv6 ----

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input) {
  // compress holds the piece index where :: stood, or -1. Pieces are filled from the left and
  // shifted right at the end.
  std::array<uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto c = [&](size_t at) -> int { return at < input.size() ? static_cast<unsigned char>(input[at]) : kEof; };
  // A leading colon is only valid as the start of ::.
  if (c(p) == ':') {
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (c(p) != kEof) {
    if (piece == 8) return std::nullopt;
    if (c(p) == ':') {
      // A second :: is invalid.
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    int value = 0, length = 0;
    // At most four hex digits per piece. A fifth leaves p on a hex digit, which the separator
    // check below refuses.
    while (length < 4 && is_ascii_hex(c(p))) {
      value = value * 16 + hex_value(static_cast<char>(c(p)));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits just read were decimal, so p rewinds over them and reads them again as a dotted
      // IPv4 part.
      p -= length;
      // The IPv4 form fills two pieces, so it must start at piece 6 or earlier.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c(p) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!is_ascii_digit(c(p))) return std::nullopt;
        while (is_ascii_digit(c(p))) {
          int number = c(p) - '0';
          // A leading zero followed by another digit is refused, so 01 fails while a lone 0 is
          // accepted.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two decimal parts fill one 16-bit piece; for example, 192 and 168 make 0xC0A8.
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c(p) == ':') {
      ++p;
      // A single trailing colon is invalid.
      if (c(p) == kEof) return std::nullopt;
    } else if (c(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  if (compress != -1) {
    // Moves the pieces written after :: to the end of the array. Example: for 1::2, compress is 2
    // and address[2] holds 2; one swap moves it to address[7], giving 1,0,0,0,0,0,0,2.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const std::array<uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written "::".
  int compress = -1, best = 1;
  // Finds the first longest run of zeros. best starts at 1, so a single zero piece is never
  // compressed, and with a tie the earlier run wins.
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    // Skips the remaining zeros of the compressed run; the first non-zero piece ends the skipping.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // At index 0 both colons are written; elsewhere the previous piece already wrote one, so
      // 1,0,0,0,0,0,0,2 becomes [1::2].
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string piece;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (address[i] >> shift) & 0xF;
      // Leading zeros of a piece are dropped, but a zero piece still writes one digit.
      if (!piece.empty() || digit != 0 || shift == 0) piece.push_back(kHex[digit]);
    }
    out += piece;
    if (i != 7) out.push_back(':');
  }
  return out + "]";
}

// ---- Hosts ----

// UTS 46 processing as the URL standard asks for it (non-transitional, bidi
// and joiner checks, no STD3 rules, no DNS length check).
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  bool punycode = false;
  for (auto label : split_dots(domain))
    if (label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--") punycode = true;
  std::string result;
  if (ascii && !punycode) {
    result = ascii_lowercase(domain);
  } else {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (U_FAILURE(status)) return std::nullopt;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    // A first guess at the size. On overflow ICU returns the length it needs, and the call is
    // repeated with exactly that much room.
    std::vector<char> out(domain.size() * 4 + 64);
    int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      status = U_ZERO_ERROR;
      info = UIDNA_INFO_INITIALIZER;
      out.resize(static_cast<size_t>(length));
      length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                      static_cast<int32_t>(out.size()), &info, &status);
    }
    uidna_close(idna);
    // Errors the URL standard does not count (it neither checks hyphens nor
    // limits lengths).
    uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                       UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(status) || (info.errors & ~ignored) != 0) return std::nullopt;
    result.assign(out.data(), static_cast<size_t>(length));
  }
  if (result.empty()) return std::nullopt;
  // The check runs on the converted result, so an escape like %2F that decoding turned into / is
  // refused here.
  for (char c : result)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  return result;
}

ErrorOr<std::string> parse_host(std::string_view input, bool opaque, std::string_view text) {
  auto invalid = [text] { return Error("invalid URL: " + std::string(text)); };
  // Bracketed input is IPv6 for any scheme and is rewritten in its shortest form.
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return invalid();
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return invalid();
    return serialize_ipv6(*address);
  }
  // Non-special schemes keep an opaque host: forbidden characters are refused, and the rest is
  // only percent-encoded, with no lower-casing and no IPv4 handling.
  if (opaque) {
    for (char c : input)
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return invalid();
    return percent_encode(input, EncodeSet::C0Control);
  }
  // Special hosts are percent-decoded before IDNA, so %41 becomes A and then a.
  auto ascii = domain_to_ascii(detail::percent_decode(input));
  if (!ascii) return invalid();
  if (!ends_in_a_number(*ascii)) return *ascii;
  auto address = parse_ipv4(*ascii);
  if (!address) return invalid();
  return *address;
}

// ---- Paths ----

bool is_single_dot(std::string_view segment) { return segment == "." || ascii_lowercase(segment) == "%2e"; }

bool is_double_dot(std::string_view segment) {
  std::string lower = ascii_lowercase(segment);
  // Percent-encoded dots count in either letter case, so %2E%2e is a parent segment.
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

bool is_windows_drive_letter(std::string_view s, bool normalized) {
  // With normalized set, the C| form is refused; only unnormalized input accepts the pipe, which
  // the Path state then rewrites to a colon.
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

enum class State {
  SchemeStart,
  Scheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

}  // namespace

namespace detail {

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a % followed by two hex digits is decoded; a lone or malformed % is kept as it is.
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) && is_ascii_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace detail

ErrorOr<Url> Url::parse(std::string_view text) {
  auto invalid = [text] { return Error("invalid URL: " + std::string(text)); };

  // Leading and trailing C0 controls and spaces go; tabs and newlines go
  // everywhere.
  std::string_view trimmed = text;
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) <= 0x20) trimmed.remove_prefix(1);
  while (!trimmed.empty() && static_cast<unsigned char>(trimmed.back()) <= 0x20) trimmed.remove_suffix(1);
  std::string input;
  for (char c : trimmed)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

  Url url;
  std::vector<std::string> segments;
  bool opaque_path = false;
  bool special = false;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false;

  // The text after position p, used to look one character ahead.
  auto remaining = [&](size_t p) { return std::string_view(input).substr(std::min(p + 1, input.size())); };
  auto shorten_path = [&] {
    if (url.scheme == "file" && segments.size() == 1 && is_windows_drive_letter(segments[0], true)) return;
    if (!segments.empty()) segments.pop_back();
  };

  // A state that needs the same character again in the next state moves p back by one before the
  // loop's increment.
  for (size_t p = 0;; ++p) {
    // Past the end, c is kEof, and the states get one last pass with it to finish their component.
    int c = p < input.size() ? static_cast<unsigned char>(input[p]) : kEof;
    switch (state) {
      case State::SchemeStart:
        if (!is_ascii_alpha(c)) return invalid();  // no scheme, and there is no base URL
        buffer.push_back(ascii_lower(static_cast<char>(c)));
        state = State::Scheme;
        break;

      case State::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          special = is_special(url.scheme);
          if (url.scheme == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining(p).starts_with('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          return invalid();
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        // With two slashes the second is used up here. Otherwise p backs up so the next state sees
        // the character again, and that state skips any further slashes or backslashes.
        if (c == '/' && remaining(p).starts_with('/'))
          ++p;
        else
          --p;
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          at_sign_seen = true;
          // Credentials are not kept: no decision here looks at them.
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return invalid();
          // Rewinds over the buffered host text and its terminator, so the Host state reads the
          // host again from its first character.
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Host:
        // A colon inside brackets belongs to an IPv6 address, not to a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return invalid();
          url.host = TRY(parse_host(buffer, !special, text));
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return invalid();
          url.host = TRY(parse_host(buffer, !special, text));
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<uint32_t>(d - '0');
              // Checked after every digit, so a long run of digits is refused before it can
              // overflow.
              if (port > 65535) return invalid();
            }
            if (default_port(url.scheme) != port) url.port = static_cast<uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return invalid();
        }
        break;

      case State::File:
        // A file URL always has a host, empty unless one is written.
        url.host.clear();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer, false)) {
            // The drive letter stays in the buffer and becomes the first
            // path segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host.clear();
            state = State::PathStart;
          } else {
            std::string host = TRY(parse_host(buffer, false, text));
            url.host = host == "localhost" ? "" : host;
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        if (special) {
          state = State::Path;
          // For special URLs the first slash or backslash is consumed here; segments are joined
          // with / at the end.
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          bool slash = c == '/' || (special && c == '\\');
          // .. removes the previous segment. When it ends the path, an empty segment keeps a
          // trailing slash, so /a/b/.. becomes /a/.
          if (is_double_dot(buffer)) {
            shorten_path();
            if (!slash) segments.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            segments.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // A first file segment written like C| is changed to C:.
            if (url.scheme == "file" && segments.empty() && is_windows_drive_letter(buffer, false)) buffer[1] = ':';
            segments.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::Fragment;
        } else if (c != kEof) {
          append_encoded(url.path, static_cast<unsigned char>(c), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        // The query is collected raw and encoded when it ends; special schemes also encode the
        // single quote.
        if (c == kEof || c == '#') {
          *url.query += percent_encode(buffer, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Fragment:
        // Everything after the first # belongs to the fragment, including any further #
        // characters.
        if (c != kEof) append_encoded(*url.fragment, static_cast<unsigned char>(c), EncodeSet::Fragment);
        break;
    }
    // A state that backs up on EOF moves p below input.size(), so the next state also gets an EOF
    // pass before the loop stops.
    if (c == kEof && p >= input.size()) break;
  }

  if (!opaque_path) {
    url.path.clear();
    for (const auto& segment : segments) url.path += "/" + segment;
  }
  return url;
}

std::optional<std::filesystem::path> file_url_to_path(std::string_view url) {
  auto parsed = Url::parse(url);
  if (parsed.is_error() || parsed.value().scheme != "file" || !parsed.value().host.empty()) return std::nullopt;
  return std::filesystem::path(detail::percent_decode(parsed.value().path));
}

bool is_asset_origin(std::string_view url) {
  auto parsed = Url::parse(url);
  // Compares the scheme after the parser has trimmed and lower-cased it.
  return parsed.ok() && parsed.value().scheme == kAssetScheme;
}

std::string asset_url(std::string_view path_or_url) {
  // Anything that parses as an absolute URL is returned as given. Anything else becomes a path
  // under the asset origin, with a / added when missing, so index.html gets /index.html after the
  // origin.
  if (Url::parse(path_or_url).ok()) return std::string(path_or_url);
  std::string url(kAssetOrigin);
  if (path_or_url.empty() || path_or_url.front() != '/') url += '/';
  url += path_or_url;
  return url;
}

}  // namespace webframe
