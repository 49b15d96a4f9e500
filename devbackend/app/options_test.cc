/*
 * Checks that ParseServeArgs reads both value forms and keeps its defaults, that it refuses
 * malformed input, and that the self-check answer is byte-exact.
 */
#include "app/options.h"

#include <gtest/gtest.h>

namespace devbackend {
namespace {

TEST(OptionsTest, ParsesServeArguments) {
  // Mixes the "--port=0" inline form with values given as the next argument.
  auto o = ParseServeArgs({"--host", "127.0.0.1", "--port=0", "--dev-no-auth", "--frontend-dist",
                           "/srv/dist", "--test-routes", "--test-switches", R"({"event_delay_ms":5})"},
                          "/default/dist");
  ASSERT_TRUE(o.ok()) << o.error().detail;
  EXPECT_EQ(o.value().host, "127.0.0.1");
  EXPECT_EQ(o.value().port, 0);
  EXPECT_TRUE(o.value().dev_no_auth);
  EXPECT_TRUE(o.value().test_routes);
  EXPECT_EQ(o.value().frontend_dist, "/srv/dist");
  EXPECT_EQ(o.value().test_switches->at("event_delay_ms"), 5);

  // No arguments keep the defaults, with frontend_dist taken from the second parameter.
  auto defaults = ParseServeArgs({}, "/default/dist");
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults.value().frontend_dist, "/default/dist");
  EXPECT_FALSE(defaults.value().dev_no_auth) << "authentication stays on unless asked";
  EXPECT_FALSE(defaults.value().test_routes);
}

TEST(OptionsTest, RefusesBadArguments) {
  // Each case fails for its own reason: a missing value, a port above 65535, trailing characters,
  // an unknown flag, a JSON array instead of an object, and a value on a bare flag.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--port"}, {"--port", "65536"}, {"--port", "12x"}, {"--bogus"},
           {"--test-switches", "[1]"}, {"--dev-no-auth=yes"}}) {
    EXPECT_FALSE(ParseServeArgs(args, "").ok()) << testing::PrintToString(args);
  }
}

TEST(OptionsTest, SelfCheckAnswerIsCanonical) {
  EXPECT_EQ(SelfCheckAnswer(),
            R"({"engines":[{"engine":"ner","status":"ok"},{"engine":"ner-r","status":"ok"},)"
            R"({"engine":"slm","status":"ok"},{"engine":"ocr","status":"ok"}],"status":"ok"})");
}

}  // namespace
}  // namespace devbackend
