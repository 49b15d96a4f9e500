// Reading back a call whose long text argument travelled outside its JSON.
#include "text_argument_body.h"

#include <gtest/gtest.h>

namespace webframe::detail {
namespace {

// The single line break ends the head; anything after it is the text, line breaks included.
std::string body_of(const std::string& head, const std::string& text) { return head + "\n" + text; }

TEST(TextArgumentBody, GivesTheArgumentsTheJsonFormWouldGive) {
  // Three MiB and one byte, above kLargeTextFrom, to check a large text comes through whole.
  const std::string multi_mib(3 * 1024 * 1024 + 1, 'Q');
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "x"},
      {"line breaks and NUL inside", std::string("a\nb\0c\n", 6)},
      {"two-, three- and four-byte characters", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"multi-MiB", multi_mib},
  };
  for (const auto& c : cases) {
    // The text lands under the name from the head, beside the other arguments.
    auto args = read_text_argument_body(body_of(R"({"text":"contentsBase64","args":{"path":"/tmp/a b"}})", c.text));
    ASSERT_TRUE(args.ok()) << c.what;
    EXPECT_EQ(args.value(), (Json{{"path", "/tmp/a b"}, {"contentsBase64", c.text}})) << c.what;
  }
}

TEST(TextArgumentBody, RefusesMalformedBodies) {
  struct Case {
    const char* what;
    std::string body;
  };
  // The cases cover each check in turn; the last puts a bad byte right after an eight-byte ASCII
  // run, so the fast path must hand it on to the byte check.
  const Case cases[] = {
      {"no line break", R"({"text":"t","args":{}})"},
      {"head not JSON", body_of("{text", "x")},
      {"head not an object", body_of("[]", "x")},
      {"name not text", body_of(R"({"text":1,"args":{}})", "x")},
      {"other arguments not an object", body_of(R"({"text":"t","args":[]})", "x")},
      {"name among the other arguments", body_of(R"({"text":"t","args":{"t":"y"}})", "x")},
      {"stray continuation byte", body_of(R"({"text":"t","args":{}})", "ab\x80")},
      {"cut sequence at the end", body_of(R"({"text":"t","args":{}})", "ab\xE2\x82")},
      {"overlong form", body_of(R"({"text":"t","args":{}})", "\xC0\xAF")},
      {"surrogate", body_of(R"({"text":"t","args":{}})", "\xED\xA0\x80")},
      {"above U+10FFFF", body_of(R"({"text":"t","args":{}})", "\xF4\x90\x80\x80")},
      {"invalid byte after eight ASCII", body_of(R"({"text":"t","args":{}})", "abcdefgh\xFF")},
  };
  // Every refusal gives the same message, whatever the reason.
  for (const auto& c : cases) {
    auto args = read_text_argument_body(c.body);
    ASSERT_TRUE(args.is_error()) << c.what;
    EXPECT_EQ(args.error().message(), "IPC call refused: the text argument's body is malformed") << c.what;
  }
}

}  // namespace
}  // namespace webframe::detail
