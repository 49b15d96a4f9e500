/*
 * Counts how many times one key names a member of the top-level JSON object by streaming the text
 * through a SAX handler, so that every repeat of a key is seen, not just the one a DOM parse
 * keeps. The handler counts nesting depth up at each object or array start and down at each end,
 * and counts the key only at depth 1. count_top_level_member runs a strict parse and answers the
 * count only if that parse completes.
 */
#include "json_member_count.h"

#include <nlohmann/json.hpp>
#include <string>

namespace fuzzing {
namespace {

using Json = nlohmann::json;

// Counts `key` among the members of the top-level object.
class MemberCounter : public nlohmann::json_sax<Json> {
 public:
  explicit MemberCounter(std::string_view key) : key_(key) {}
  size_t count() const { return count_; }

  // Scalar values return true so the parse goes on; they never change the count or the depth.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    ++depth_;
    return true;
  }
  bool key(string_t& name) override {
    // Keys occur only in objects, so one at depth 1 is a top-level member.
    if (depth_ == 1 && name == key_) ++count_;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  // Arrays raise the depth too, so in [{"port":1}] the key sits at depth 2 and is not counted.
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Returning false stops the parse, so sax_parse reports failure and the caller answers nullopt.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // Points at the caller's key, which lives only for the count_top_level_member call that owns
  // this counter.
  std::string_view key_;
  int depth_ = 0;
  size_t count_ = 0;
};

}  // namespace

std::optional<size_t> count_top_level_member(std::string_view json, std::string_view key) {
  MemberCounter counter(key);
  // Strict: text left over after the first complete value fails the parse.
  if (!Json::sax_parse(json, &counter, nlohmann::detail::input_format_t::json, /*strict=*/true)) return std::nullopt;
  return counter.count();
}

}  // namespace fuzzing
