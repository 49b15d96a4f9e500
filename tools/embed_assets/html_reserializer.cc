/*
 * Rewrites an HTML page into a normalised form by re-serialising it, and collects the text of its
 * inline scripts. preprocess drops a UTF-8 byte-order mark and turns CR and CRLF into LF, then
 * Reserializer walks the text once with a single cursor. Text is copied as it is, and each "<"
 * goes to the handler for comments, doctype, end tag or start tag. Tags come out with lowercased
 * names and double-quoted attributes, end tags of void elements are dropped, and the contents of
 * text-only elements are copied raw. SVG and MathML subtrees keep their letter case, tracked by a
 * name and a depth counter.
 */
#include "html_reserializer.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavrin::embed {
namespace {

// Carriage return is not needed here because preprocess has already replaced every "\r".
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), to_lower);
  return out;
}

bool starts_with_ci(std::string_view s, size_t at, std::string_view prefix) {
  // `prefix` must already be lowercase; only the characters of `s` are lowered before comparing.
  if (s.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (to_lower(s[at + i]) != prefix[i]) return false;
  }
  return true;
}

template <size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// End tags of these elements are dropped from the output.
constexpr std::array<std::string_view, 15> kVoidElements = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
    "source", "track", "wbr", "basefont", "keygen"};
// Elements whose contents the tokenizer does not parse as markup: everything up
// to the matching end tag is text.
constexpr std::array<std::string_view, 8> kTextOnlyElements = {
    "script", "style", "xmp", "iframe", "noembed", "noframes", "title", "textarea"};

// Browsers normalise line breaks before parsing and drop a byte-order mark;
// inline-script hashes are computed over the normalised text too.
std::string preprocess(std::string_view source) {
  // Drops the three-byte UTF-8 byte-order mark.
  if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);
  std::string out;
  out.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    if (source[i] == '\r') {
      out += '\n';
      // A CRLF pair becomes one "\n" and a lone "\r" also becomes "\n": "a\r\nb\rc" turns into
      // "a\nb\nc".
      if (i + 1 < source.size() && source[i + 1] == '\n') ++i;
    } else {
      out += source[i];
    }
  }
  return out;
}

struct Attribute {
  std::string name;
  std::string value;  // as written, character references left in place
};

struct StartTag {
  std::string name;
  std::vector<Attribute> attributes;
  bool self_closing = false;
};

class Reserializer {
 public:
  explicit Reserializer(std::string input) : in_(std::move(input)) {}

  // Text between tags, including character references, is copied unchanged; each "<" moves the
  // cursor to markup(), which advances pos_ past whatever it handles.
  ReserializedPage run() {
    while (pos_ < in_.size()) {
      const size_t lt = in_.find('<', pos_);
      if (lt == std::string::npos) {
        out_.html.append(in_, pos_, std::string::npos);
        break;
      }
      out_.html.append(in_, pos_, lt - pos_);
      pos_ = lt;
      markup();
    }
    return std::move(out_);
  }

 private:
  void markup() {
    // The order matters: "<!--" must be tried before the general "<!" form. "<?" keeps its "?" in
    // the comment body, so "<?xml?>" becomes "<!--?xml?-->".
    if (in_.compare(pos_, 4, "<!--") == 0) return comment(pos_ + 4);
    if (starts_with_ci(in_, pos_, "<!doctype")) return doctype();
    if (in_.compare(pos_, 2, "<!") == 0) return bogus_comment(pos_ + 2);
    if (in_.compare(pos_, 2, "<?") == 0) return bogus_comment(pos_ + 1);
    if (in_.compare(pos_, 2, "</") == 0) return end_tag();
    // A "<" not followed by a letter, as in "a < b", is text.
    if (pos_ + 1 < in_.size() && is_alpha(in_[pos_ + 1])) return start_tag();
    out_.html += '<';  // a lone "<" is text
    ++pos_;
  }

  void comment(size_t body) {
    // "<!-->" and "<!--->" are complete, empty comments.
    size_t end;
    std::string_view text;
    // Both the one-character and two-character empty forms come out as "<!---->".
    if (in_.compare(body, 1, ">") == 0) {
      end = body + 1;
    } else if (in_.compare(body, 2, "->") == 0) {
      end = body + 2;
    } else {
      // A comment with no closing "-->" runs to the end of the input and is still closed in the
      // output.
      const size_t close = in_.find("-->", body);
      const size_t stop = close == std::string::npos ? in_.size() : close;
      text = std::string_view(in_).substr(body, stop - body);
      end = close == std::string::npos ? in_.size() : close + 3;
    }
    out_.html += "<!--";
    out_.html += text;
    out_.html += "-->";
    pos_ = end;
  }

  void bogus_comment(size_t body) {
    // Everything up to the next ">" becomes the body: "<!x>" becomes "<!--x-->".
    const size_t close = in_.find('>', body);
    const size_t stop = close == std::string::npos ? in_.size() : close;
    out_.html += "<!--";
    out_.html.append(in_, body, stop - body);
    out_.html += "-->";
    pos_ = close == std::string::npos ? in_.size() : close + 1;
  }

  void doctype() {
    // Skips the 9 characters of "<!doctype" in any letter case; only the lowercased name is kept,
    // as in "<!doctype HTML>" becoming "<!DOCTYPE html>".
    size_t i = pos_ + 9;
    while (i < in_.size() && is_space(in_[i])) ++i;
    const size_t name_start = i;
    while (i < in_.size() && !is_space(in_[i]) && in_[i] != '>') ++i;
    const std::string name = lower(std::string_view(in_).substr(name_start, i - name_start));
    const size_t close = in_.find('>', i);
    // Public and system identifiers do not survive serialisation.
    out_.html += "<!DOCTYPE " + name + ">";
    pos_ = close == std::string::npos ? in_.size() : close + 1;
  }

  void end_tag() {
    size_t i = pos_ + 2;
    if (i < in_.size() && in_[i] == '>') {  // "</>" is dropped
      pos_ = i + 1;
      return;
    }
    // An end tag that does not start with a letter, such as "</3>", becomes the bogus comment
    // "<!--3-->".
    if (i >= in_.size() || !is_alpha(in_[i])) return bogus_comment(pos_ + 2);
    const size_t name_start = i;
    while (i < in_.size() && !is_space(in_[i]) && in_[i] != '/' && in_[i] != '>') ++i;
    std::string name(in_, name_start, i - name_start);
    // Anything after the name, up to the next ">", is discarded.
    const size_t close = in_.find('>', i);
    pos_ = close == std::string::npos ? in_.size() : close + 1;
    // Only the root's name, compared lowercased, changes the depth. Names are kept as written
    // while still inside, and lowercased once the root closes.
    if (foreign_depth_ > 0) {
      if (lower(name) == foreign_root_ && --foreign_depth_ == 0) foreign_root_.clear();
      out_.html += "</" + (foreign_depth_ > 0 ? name : lower(name)) + ">";
      return;
    }
    name = lower(name);
    if (is_one_of(name, kVoidElements)) return;
    out_.html += "</" + name + ">";
  }

  void start_tag() {
    StartTag tag = read_start_tag();
    // Foreign mode covers the svg or math element itself and every tag inside it, so their names
    // and attributes keep their case.
    const bool foreign = foreign_depth_ > 0 || tag.name == "svg" || tag.name == "math";
    if (foreign) {
      write_start_tag(tag);
      // A self-closed element in SVG or MathML is complete; serialisation
      // spells that as an empty element.
      if (tag.self_closing) {
        // "<circle/>" becomes "<circle></circle>", and the depth is unchanged because the element
        // is already closed.
        out_.html += "</" + tag.name + ">";
      } else if (foreign_depth_ > 0) {
        // A nested element with the root's name raises the depth, so its own end tag does not end
        // the subtree.
        if (lower(tag.name) == foreign_root_) ++foreign_depth_;
      } else {
        foreign_root_ = tag.name;
        foreign_depth_ = 1;
      }
      return;
    }
    // Outside SVG and MathML a trailing "/" is not written: "<div/>" becomes "<div>".
    write_start_tag(tag);
    if (is_one_of(tag.name, kTextOnlyElements)) text_only_contents(tag);
  }

  StartTag read_start_tag() {
    StartTag tag;
    size_t i = pos_ + 1;
    const size_t name_start = i;
    while (i < in_.size() && !is_space(in_[i]) && in_[i] != '/' && in_[i] != '>') ++i;
    tag.name.assign(in_, name_start, i - name_start);
    // Inside SVG and MathML the tree builder restores camel-cased names such as
    // viewBox or clipPath; keeping them as written has the same effect.
    if (foreign_depth_ == 0) tag.name = lower(tag.name);
    // The svg and math tags themselves already keep the case of their attribute names, such as
    // viewBox.
    const bool keep_case = foreign_depth_ > 0 || tag.name == "svg" || tag.name == "math";

    while (i < in_.size()) {
      while (i < in_.size() && (is_space(in_[i]) || in_[i] == '/')) {
        // Slashes between attributes are skipped; only a "/" directly before ">" marks the tag as
        // self-closing.
        if (in_[i] == '/' && i + 1 < in_.size() && in_[i + 1] == '>') tag.self_closing = true;
        ++i;
      }
      if (i >= in_.size() || in_[i] == '>') break;
      const size_t attr_start = i;
      ++i;  // the first character may be "=", which then belongs to the name
      while (i < in_.size() && !is_space(in_[i]) && in_[i] != '/' && in_[i] != '>' && in_[i] != '=') ++i;
      Attribute attr{std::string(in_, attr_start, i - attr_start), ""};
      if (!keep_case) attr.name = lower(attr.name);
      size_t j = i;
      while (j < in_.size() && is_space(in_[j])) ++j;
      // An attribute with no "=" keeps an empty value and is written as name="".
      if (j < in_.size() && in_[j] == '=') {
        i = j + 1;
        while (i < in_.size() && is_space(in_[i])) ++i;
        // A quoted value runs to the matching quote, and an unquoted one runs to whitespace or
        // ">". An unclosed quote takes the rest of the input.
        if (i < in_.size() && (in_[i] == '"' || in_[i] == '\'')) {
          const char quote = in_[i];
          const size_t close = in_.find(quote, i + 1);
          const size_t stop = close == std::string::npos ? in_.size() : close;
          attr.value.assign(in_, i + 1, stop - i - 1);
          i = close == std::string::npos ? in_.size() : close + 1;
        } else {
          const size_t value_start = i;
          while (i < in_.size() && !is_space(in_[i]) && in_[i] != '>') ++i;
          attr.value.assign(in_, value_start, i - value_start);
        }
      }
      // The first of two attributes with one name wins.
      const bool duplicate = std::any_of(tag.attributes.begin(), tag.attributes.end(),
                                         [&](const Attribute& a) { return a.name == attr.name; });
      if (!duplicate) tag.attributes.push_back(std::move(attr));
    }
    // Leaves the cursor just past ">", or at the end when the tag is never closed.
    pos_ = i < in_.size() ? i + 1 : in_.size();
    return tag;
  }

  void write_start_tag(const StartTag& tag) {
    out_.html += '<';
    out_.html += tag.name;
    for (const Attribute& attr : tag.attributes) {
      out_.html += ' ';
      out_.html += attr.name;
      out_.html += "=\"";
      // Values are always written double-quoted, and only '"' is escaped: a single-quoted value
      // a"b is written as "a&quot;b". Other characters, including "&", stay as written.
      for (char c : attr.value) {
        if (c == '"') {
          out_.html += "&quot;";
        } else {
          out_.html += c;
        }
      }
      out_.html += '"';
    }
    out_.html += '>';
  }

  // Finds the first "</" followed by the element's name in any case and then whitespace, "/", ">"
  // or the end. In <script>if(a</b)</script>, "</b" does not match and the search goes on past it.
  // Without such an end tag, the contents run to the end of the input and no end tag is written.
  void text_only_contents(const StartTag& tag) {
    size_t end = pos_;
    for (;;) {
      end = in_.find("</", end);
      if (end == std::string::npos) {
        end = in_.size();
        break;
      }
      const size_t after = end + 2 + tag.name.size();
      if (starts_with_ci(in_, end + 2, tag.name) &&
          (after >= in_.size() || is_space(in_[after]) || in_[after] == '/' || in_[after] == '>')) {
        break;
      }
      end += 2;
    }
    const std::string_view contents = std::string_view(in_).substr(pos_, end - pos_);
    out_.html += contents;
    // Only non-empty scripts without a src attribute are recorded. Their text comes from the
    // preprocessed input, matching what browsers hash.
    if (tag.name == "script" && !contents.empty() &&
        std::none_of(tag.attributes.begin(), tag.attributes.end(),
                     [](const Attribute& a) { return a.name == "src"; })) {
      out_.inline_scripts.emplace_back(contents);
    }
    pos_ = end;
    // end_tag consumes the matching end tag and writes it lowercased.
    if (pos_ < in_.size()) end_tag();
  }

  // The preprocessed input; pos_ is the cursor into it that every handler advances.
  std::string in_;
  size_t pos_ = 0;
  // Depth of nested elements named like the outermost svg or math element
  // that is open, so that its end tag is recognised.
  std::string foreign_root_;
  int foreign_depth_ = 0;
  ReserializedPage out_;
};

}  // namespace

// Preprocessing happens first, so both the output and the collected script text use normalised
// line breaks.
ReserializedPage reserialize_html(std::string_view source) {
  return Reserializer(preprocess(source)).run();
}

}  // namespace tavrin::embed
