/*
 * Checks the registered state on a FakeApp: the starting values, that copies of ManagedOrigin
 * share one endpoint lock, that a second registration of a type fails the build with its message,
 * and that the integration token follows the setting and disappears behind a poisoned lock.
 */
#include "state/app_state.h"

#include <gtest/gtest.h>

#include "webframe/testing/fake_app.h"

namespace tavrin {
namespace {

webframe::Builder builder_with_state() {
  webframe::Builder builder;
  register_app_state(builder, InitialState{ManagedOrigin{}, "token", "launch", initial_integration_host(std::nullopt)});
  return builder;
}

TEST(AppStateTest, InitialValues) {
  webframe::testing::FakeApp app(builder_with_state());
  const auto& handle = app.handle();
  // The first dereference opens the lock's guard and the second reaches the optional endpoint,
  // which starts empty.
  EXPECT_FALSE(**handle.state<ManagedOrigin>().endpoint->lock());
  EXPECT_FALSE(handle.state<BackendReady>().get());
  EXPECT_FALSE(handle.state<FrontendBooted>().get());
  EXPECT_FALSE(handle.state<HealInFlight>().get());
  EXPECT_EQ(**handle.state<SidecarChild>().lock(), nullptr);
  EXPECT_EQ(handle.state<BackendToken>().value, "token");
  EXPECT_EQ(handle.state<BackendLaunchIdentity>().value, "launch");
  EXPECT_FALSE(**handle.state<BackendFailure>().lock());
  EXPECT_FALSE(handle.state<IntegrationHost>().enabled.get());
  EXPECT_FALSE(**handle.state<PendingIntegrationIntent>().lock());
  EXPECT_EQ(**handle.state<PendingUpdate>().lock(), nullptr);
  auto save = handle.state<ExportSaveState>().lock();
  EXPECT_FALSE((*save)->last_folder);
  EXPECT_TRUE((*save)->approved_paths.empty());
}

TEST(AppStateTest, ManagedOriginIsSharedWithOtherHolders) {
  ManagedOrigin origin;
  // Copying ManagedOrigin copies its shared_ptr, so both copies hold the same lock.
  ManagedOrigin guard_copy = origin;
  webframe::Builder builder;
  register_app_state(builder, InitialState{origin, "t", "l", initial_integration_host(std::nullopt)});
  webframe::testing::FakeApp app(std::move(builder));
  **app.handle().state<ManagedOrigin>().endpoint->lock() = BackendEndpoint{"l", 4123};
  EXPECT_EQ(**guard_copy.endpoint->lock(), (BackendEndpoint{"l", 4123}));
}

TEST(AppStateTest, RegisteringTheStateTwiceFailsTheBuild) {
  webframe::Builder builder = builder_with_state();
  // register_app_state has already registered BackendReady, so this second registration is a
  // duplicate.
  builder.manage<BackendReady>();
  auto app = webframe::testing::FakeApp::try_build(std::move(builder));
  ASSERT_TRUE(app.is_error());
  EXPECT_EQ(app.error().message(), "state of type tavrin::BackendReady is already managed");
}

TEST(AppStateTest, IntegrationTokenFollowsTheSetting) {
  auto on = initial_integration_host("tok");
  EXPECT_TRUE(on->enabled.get());
  EXPECT_EQ(current_integration_token(*on), "tok");
  auto off = initial_integration_host(std::nullopt);
  EXPECT_FALSE(off->enabled.get());
  EXPECT_EQ(current_integration_token(*off), std::nullopt);
}

TEST(AppStateTest, PoisonedIntegrationLockGivesNoToken) {
  auto host = initial_integration_host("tok");
  // Panicking while the guard is held poisons the lock; under test the panic surfaces as an
  // exception.
  EXPECT_ANY_THROW({
    auto fields = host->fields.lock();
    webframe::panic("broker failed while holding its state");
  });
  // The token was "tok", but once the lock is poisoned the read gives nothing.
  EXPECT_EQ(current_integration_token(*host), std::nullopt);
}

}  // namespace
}  // namespace tavrin
