/*
 * Checks the compiled-in configuration and what is derived from it: identity and package
 * information, the single main window's recipe, the order of the policy's directives, and the
 * updater plugin settings. Each test builds a fresh configuration and unwraps it with `value()`,
 * so a build error fails the test at once.
 */
#include "window/app_config.h"

#include <gtest/gtest.h>

#include "webframe/minisign.h"

namespace tavrin {
namespace {

TEST(AppConfigTest, IdentityAndPackage) {
  auto config = build_application_config().value();
  EXPECT_EQ(config.product_name, "Tavrin");
  EXPECT_EQ(config.version, "1.0.8");
  // Only the length of the identifier is checked: 17 characters.
  EXPECT_EQ(config.identifier.size(), 17u);
  auto package = build_package_info(config).value();
  EXPECT_EQ(package.version, (webframe::SemVer{1, 0, 8, {}, {}}));
  EXPECT_EQ(package.name, "Tavrin");
  EXPECT_EQ(package.short_name, "tavrin");
  EXPECT_EQ(package.description, "Local-first document anonymization for LLM workflows");
}

TEST(AppConfigTest, MainWindow) {
  auto config = build_application_config().value();
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& main = config.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.title, "Tavrin");
  EXPECT_EQ(main.inner_size, (webframe::Size{1280, 800}));
  EXPECT_EQ(main.min_inner_size, (webframe::Size{1024, 600}));
  EXPECT_TRUE(main.center);
  EXPECT_EQ(main.window_background, (webframe::Color{10, 10, 10, 255}));
  EXPECT_EQ(main.webview_background, (webframe::Color{10, 10, 10, 255}));
}

// Each directive runs up to the next "; " or to the end of the text. For example, "default-src
// 'self'" is 18 characters, so the first separator is found at 18 and `start` moves to 20. After
// the eleventh directive, `start` must equal the size of the policy, so no twelfth directive may
// follow.
TEST(AppConfigTest, PolicyHasElevenDirectivesInOrder) {
  auto config = build_application_config().value();
  const std::string& csp = config.security.csp;
  const char* names[] = {"default-src", "script-src", "style-src",  "img-src",   "font-src",       "connect-src",
                         "object-src",  "base-uri",   "frame-src", "form-action", "frame-ancestors"};
  size_t start = 0;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    size_t end = csp.find("; ", start);
    std::string directive = csp.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_TRUE(directive.starts_with(std::string(name) + " ")) << directive;
    start = end == std::string::npos ? csp.size() : end + 2;
  }
  EXPECT_EQ(start, csp.size());
  EXPECT_NE(csp.find("connect-src 'self' ipc:;"), std::string::npos);
}

TEST(AppConfigTest, UpdaterSettings) {
  auto config = build_application_config().value();
  const auto& updater = config.plugins.at("updater");
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  EXPECT_TRUE(updater["endpoints"][0].get<std::string>().ends_with("/latest.json"));
  // The key text must be 152 characters long and must also parse as a minisign public key.
  EXPECT_EQ(updater["pubkey"].get<std::string>().size(), 152u);
  EXPECT_TRUE(webframe::MinisignPublicKey::from_base64(updater["pubkey"].get<std::string>()).ok());
  EXPECT_EQ(updater["windows"]["installMode"], "passive");
  EXPECT_EQ(framework_config(config).bridge_global, "__TAVRIN_IPC__");
}

}  // namespace
}  // namespace tavrin
