/*
 * Checks read_single_member against a table of texts read for the string member "document_id",
 * each either accepted with its expected value or refused, then against boolean records.
 */
#include "base/single_member_json.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using webframe::Json;

struct Case {
  std::string text;
  std::optional<std::string> id;  // none: refused
};

TEST(SingleMemberJsonTest, ReadsTheDocumentIdStrictly) {
  const Case cases[] = {
      {R"({"document_id":"abc"})", "abc"},
      {" \n\t{\"document_id\" : \"abc\"}\r\n ", "abc"},
      {R"({"document_id":"a\"b\\c\u00e9\n"})", "a\"b\\c\xC3\xA9\n"},
      {R"({"document\u005fid":"abc"})", "abc"},
      {R"({"document_id":"abc","extra":[1,{"document_id":2}],"more":null})", "abc"},
      {R"({"nested":{"document_id":"inner"},"document_id":"outer"})", "outer"},
      {R"(["abc"])", "abc"},
      {R"({"document_id":""})", ""},
      // Refused.
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"{}", std::nullopt},
      {R"({"document_id":1})", std::nullopt},
      {R"({"document_id":null})", std::nullopt},
      {R"({"document_id":["abc"]})", std::nullopt},
      {R"({"document_id":{"x":"abc"}})", std::nullopt},
      {R"({"document_id":"a","document_id":"b"})", std::nullopt},
      {R"({"document_id":"a","document_id":1})", std::nullopt},
      {R"({"document_id":"abc"}x)", std::nullopt},
      {R"({"document_id":"abc"}{})", std::nullopt},
      {R"({"document_id":"abc",})", std::nullopt},
      {R"({"nested":{"document_id":"inner"}})", std::nullopt},
      {R"({"document_id":"abc","big":1e999})", std::nullopt},
      {"\xEF\xBB\xBF{\"document_id\":\"abc\"}", std::nullopt},
      {"{\"document_id\":\"\xFF\"}", std::nullopt},
      {R"({"document_id":"\ud800"})", std::nullopt},
      {R"("abc")", std::nullopt},
      {R"([])", std::nullopt},
      {R"(["abc","def"])", std::nullopt},
      {R"([1])", std::nullopt},
      {R"([["abc"]])", std::nullopt},
      {R"({"document_id":"abc" /* note */})", std::nullopt},
  };
  // A refused row that was accepted prints the value it produced, dumped as JSON.
  for (const auto& c : cases) {
    auto value = read_single_member(c.text, "document_id", Json::value_t::string);
    if (c.id) {
      ASSERT_TRUE(value) << c.text;
      EXPECT_EQ(value->get<std::string>(), *c.id) << c.text;
    } else {
      EXPECT_FALSE(value) << c.text << " gave " << (value ? value->dump() : "");
    }
  }
}

// Booleans follow the same rules with only the kind changed: a quoted "true" or the number 1 is
// another type.
TEST(SingleMemberJsonTest, ReadsBooleans) {
  EXPECT_EQ(read_single_member(R"({"enabled":true})", "enabled", Json::value_t::boolean), Json(true));
  EXPECT_EQ(read_single_member(R"([false])", "enabled", Json::value_t::boolean), Json(false));
  EXPECT_FALSE(read_single_member(R"({"enabled":"true"})", "enabled", Json::value_t::boolean));
  EXPECT_FALSE(read_single_member(R"({"enabled":1})", "enabled", Json::value_t::boolean));
}

}  // namespace
}  // namespace tavrin
