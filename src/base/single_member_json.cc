#include "base/single_member_json.h"

#include <cmath>
#include <string>

namespace tavrin {
namespace {

using Json = webframe::Json;

// Follows the parse event by event; answering false stops the parser.
class SingleMemberReader : public nlohmann::json_sax<Json> {
 public:
  SingleMemberReader(std::string_view key, Json::value_t kind) : key_(key), kind_(kind) {}

  // The member's value, when the whole text was acceptable.
  std::optional<Json> result() const {
    if (!value_) return std::nullopt;
    if (top_ == Top::Array && elements_ != 1) return std::nullopt;
    return value_;
  }

  bool null() override { return scalar(Json(nullptr)); }
  bool boolean(bool value) override { return scalar(Json(value)); }
  bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override {
    if (!std::isfinite(value)) return false;  // "1e999" is out of range, not infinity
    return scalar(Json(value));
  }
  bool string(string_t& value) override { return scalar(Json(value)); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return enter(Top::Object); }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return enter(Top::Array); }
  bool end_array() override {
    --depth_;
    return true;
  }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    if (name != key_) {
      wanted_next_ = false;
      return true;
    }
    if (value_) return false;  // given twice
    wanted_next_ = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Top { None, Object, Array };

  // A value (scalar or container) begins at depth 1: in the object it may be
  // the wanted member's value; in the array it is the next element.
  bool value_at_top(const Json* scalar_value) {
    if (top_ == Top::Array) {
      if (++elements_ > 1) return false;
      if (!scalar_value || scalar_value->type() != kind_) return false;
      value_ = *scalar_value;
      return true;
    }
    if (!wanted_next_) return true;
    wanted_next_ = false;
    if (!scalar_value || scalar_value->type() != kind_) return false;
    value_ = *scalar_value;
    return true;
  }

  bool scalar(const Json& value) {
    if (depth_ == 0) return false;  // a bare scalar is no record
    if (depth_ == 1) return value_at_top(&value);
    return true;
  }

  bool enter(Top kind) {
    if (depth_ == 0) {
      top_ = kind;
    } else if (depth_ == 1 && !value_at_top(nullptr)) {
      return false;
    }
    ++depth_;
    return true;
  }

  const std::string_view key_;
  const Json::value_t kind_;
  Top top_ = Top::None;
  int depth_ = 0;
  bool wanted_next_ = false;
  int elements_ = 0;
  std::optional<Json> value_;
};

}  // namespace

std::optional<Json> read_single_member(std::string_view text, std::string_view key, Json::value_t kind) {
  // The parser would skip a byte-order mark; a strict reader does not.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  SingleMemberReader reader(key, kind);
  bool parsed = Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                /*strict=*/true);
  if (!parsed) return std::nullopt;
  return reader.result();
}

}  // namespace tavrin
