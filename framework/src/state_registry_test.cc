/*
 * Tests the state registry on its own and through the app: lookup by type, refusal of a second
 * value of the same type with a demangled type name in the message, failure of a build whose
 * builder manages a type twice, and reading state through the app handle from a thread other than
 * the main one.
 */
#include "webframe/state_registry.h"

#include <gtest/gtest.h>

#include "webframe/builder.h"
#include "webframe/testing/fake_app.h"

namespace webframe {
namespace {

struct Counter {
  int value = 0;
};
struct Name {
  std::string text;
};

TEST(StateRegistryTest, LooksUpByType) {
  StateRegistry registry;
  ASSERT_TRUE(registry.manage(std::make_shared<Counter>(Counter{3})).ok());
  ASSERT_TRUE(registry.manage(std::make_shared<Name>(Name{"x"})).ok());
  EXPECT_EQ(registry.find<Counter>()->value, 3);
  EXPECT_EQ(registry.find<Name>()->text, "x");
  // A type never managed answers null rather than failing.
  EXPECT_EQ(registry.find<double>(), nullptr);
}

TEST(StateRegistryTest, SecondRegistrationOfATypeFails) {
  StateRegistry registry;
  ASSERT_TRUE(registry.manage(std::make_shared<Counter>()).ok());
  Status again = registry.manage(std::make_shared<Counter>(Counter{9}));
  ASSERT_TRUE(again.is_error());
  // The message names the type as the demangler spells it, anonymous namespace included.
  EXPECT_EQ(again.error().message(), "state of type webframe::(anonymous namespace)::Counter is already managed");
  // The refused Counter{9} is dropped; the first value stays.
  EXPECT_EQ(registry.find<Counter>()->value, 0);
}

TEST(StateRegistryTest, DuplicateStateFailsTheBuild) {
  Builder builder;
  // The third call repeats the first type; the failure shows up in try_build, not in the builder
  // chain.
  builder.manage<Counter>().manage<Name>().manage<Counter>();
  auto app = testing::FakeApp::try_build(std::move(builder));
  ASSERT_TRUE(app.is_error());
  EXPECT_NE(app.error().message().find("already managed"), std::string::npos);
}

TEST(StateRegistryTest, HandleFindsStateFromAnyThread) {
  Builder builder;
  builder.manage<Counter>(Counter{7});
  testing::FakeApp app(std::move(builder));
  int seen = 0;
  // Read on a separate thread and joined before the check, so `seen` is written before it is read.
  std::thread([&] { seen = app.handle().state<Counter>().value; }).join();
  EXPECT_EQ(seen, 7);
  // try_state answers null for an unmanaged type, where state would not.
  EXPECT_EQ(app.handle().try_state<Name>(), nullptr);
}

}  // namespace
}  // namespace webframe
