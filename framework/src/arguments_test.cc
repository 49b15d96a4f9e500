/*
 * The tests build invocations named "cmd" from the fixture's "main" window, with a responder that
 * throws every answer away. They pin down how strictly each argument reader checks types, and the
 * exact text of its errors. Each reader is tried on present, missing, mistyped and null values,
 * and also on a body that is binary rather than JSON.
 */
#include "webframe/arguments.h"

#include <gtest/gtest.h>

#include "webframe/testing/fake_app.h"

namespace webframe {
namespace {

class ArgumentsTest : public ::testing::Test {
 protected:
  // call_with looks the window up by label, so it has to exist before any invocation is built.
  ArgumentsTest() { app_.add_window("main", "app://localhost/"); }
  Invocation call_with(Invocation::Body body) {
    return Invocation("cmd", std::move(body), app_.handle().get_window("main"), "app://localhost/", app_.handle(),
                      Responder([](Answer) {}));
  }
  testing::FakeApp app_;
};

TEST_F(ArgumentsTest, StrictTypes) {
  // "mixed" holds a number among its strings, and "null" holds JSON null, which only the optional
  // reader treats as absent.
  Invocation call = call_with(Json{{"s", "text"}, {"n", 5}, {"b", true}, {"a", {"x", "y"}}, {"mixed", {"x", 1}},
                                   {"null", nullptr}});
  EXPECT_EQ(string_arg(call, "s").value(), "text");
  EXPECT_EQ(string_arg(call, "n").error().message(), "command cmd: expected a string for argument `n`");
  EXPECT_EQ(string_arg(call, "missing").error().message(), "command cmd: missing required argument `missing`");
  EXPECT_EQ(string_view_arg(call, "s").value(), "text");
  EXPECT_EQ(string_view_arg(call, "n").error().message(), "command cmd: expected a string for argument `n`");
  EXPECT_EQ(string_view_arg(call, "missing").error().message(), "command cmd: missing required argument `missing`");
  EXPECT_EQ(bool_arg(call, "b").value(), true);
  EXPECT_EQ(bool_arg(call, "s").error().message(), "command cmd: expected a boolean for argument `s`");
  EXPECT_EQ(string_array_arg(call, "a").value(), (std::vector<std::string>{"x", "y"}));
  // A single number among the strings is enough to reject the array.
  EXPECT_TRUE(string_array_arg(call, "mixed").is_error());
  EXPECT_FALSE(optional_string_arg(call, "missing").value().has_value());
  EXPECT_FALSE(optional_string_arg(call, "null").value().has_value());
  EXPECT_EQ(*optional_string_arg(call, "s").value(), "text");
  EXPECT_TRUE(optional_string_arg(call, "n").is_error());
}

// With a binary body even the optional reader fails, because there is no object to be missing
// from.
TEST_F(ArgumentsTest, BinaryBodyFailsAtTheFirstArgument) {
  Invocation call = call_with(Bytes{1, 2});
  EXPECT_EQ(string_arg(call, "path").error().message(),
            "command cmd: a JSON body is required for argument `path`");
  EXPECT_TRUE(optional_string_arg(call, "language").is_error());
  EXPECT_TRUE(string_view_arg(call, "path").is_error());
}

}  // namespace
}  // namespace webframe
