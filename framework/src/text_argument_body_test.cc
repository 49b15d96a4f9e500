// Reading back a call whose long text argument travelled outside its JSON.
#include "text_argument_body.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace webframe::detail {
namespace {

std::string body_of(const std::string& head, const std::string& text) { return head + "\n" + text; }

TEST(TextArgumentBody, GivesTheArgumentsTheJsonFormWouldGive) {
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
    auto args = read_text_argument_body(body_of(R"({"text":"contentsBase64","args":{"path":"/tmp/a b"}})", c.text));
    ASSERT_TRUE(args.ok()) << c.what;
    EXPECT_EQ(args.value(), (Json{{"path", "/tmp/a b"}, {"contentsBase64", c.text}})) << c.what;
  }
}

TEST(TextArgumentBody, EncodesBase64BytesBackToTheirCanonicalText) {
  std::string multi_mib(2 * 1024 * 1024 + 2, '\0');
  for (size_t i = 0; i < multi_mib.size(); ++i) multi_mib[i] = static_cast<char>(i * 131 + 7);
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"one byte", "A", "QQ=="},
      {"two bytes", "AB", "QUI="},
      {"three bytes", "ABC", "QUJD"},
      {"not UTF-8, with a line break and NUL", std::string("\xFF\x00\x80\n", 4), "/wCACg=="},
      {"every value of the alphabet", std::string("\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97"
                                      "\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf"
                                      "\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf", 48),
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
      {"multi-MiB", multi_mib, ""},  // checked by decoding
  };
  for (const auto& c : cases) {
    auto args = read_text_argument_body(body_of(R"({"text":"contentsBase64","base64":true,"args":{"path":"p"}})", c.bytes));
    ASSERT_TRUE(args.ok()) << c.what;
    const std::string& text = args.value()["contentsBase64"].get_ref<const std::string&>();
    if (!c.text.empty() || c.bytes.empty()) EXPECT_EQ(text, c.text) << c.what;
    gsize length = 0;
    guchar* decoded = g_base64_decode(text.c_str(), &length);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded), length), c.bytes) << c.what;
    g_free(decoded);
    EXPECT_EQ(args.value()["path"], "p") << c.what;
  }
}

TEST(TextArgumentBody, RefusesMalformedBodies) {
  struct Case {
    const char* what;
    std::string body;
  };
  const Case cases[] = {
      {"no line break", R"({"text":"t","args":{}})"},
      {"head not JSON", body_of("{text", "x")},
      {"head not an object", body_of("[]", "x")},
      {"name not text", body_of(R"({"text":1,"args":{}})", "x")},
      {"other arguments not an object", body_of(R"({"text":"t","args":[]})", "x")},
      {"base64 flag not a boolean", body_of(R"({"text":"t","base64":1,"args":{}})", "x")},
      {"name among the other arguments", body_of(R"({"text":"t","args":{"t":"y"}})", "x")},
      {"stray continuation byte", body_of(R"({"text":"t","args":{}})", "ab\x80")},
      {"cut sequence at the end", body_of(R"({"text":"t","args":{}})", "ab\xE2\x82")},
      {"overlong form", body_of(R"({"text":"t","args":{}})", "\xC0\xAF")},
      {"surrogate", body_of(R"({"text":"t","args":{}})", "\xED\xA0\x80")},
      {"above U+10FFFF", body_of(R"({"text":"t","args":{}})", "\xF4\x90\x80\x80")},
      {"invalid byte after eight ASCII", body_of(R"({"text":"t","args":{}})", "abcdefgh\xFF")},
  };
  for (const auto& c : cases) {
    auto args = read_text_argument_body(c.body);
    ASSERT_TRUE(args.is_error()) << c.what;
    EXPECT_EQ(args.error().message(), "IPC call refused: the text argument's body is malformed") << c.what;
  }
}

}  // namespace
}  // namespace webframe::detail
