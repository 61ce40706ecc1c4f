/*
 * Checks the application context that build_context makes from an asset table and an address:
 * configuration, package data, icon, assets and command authority. One context is built before the
 * first fixture test and read through a const accessor, so the tests don't depend on their order.
 * Tests that need other assets or a bad address call build_context themselves.
 */
#include "context/context.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "context/default_icon.hpp"

namespace orvanel::context {
namespace {

// Both the input of the build and the expected href(), so it has to be spelled exactly as href()
// prints a parsed address, final slash included.
constexpr const char* kAddress = "https://orvanel.example.com/app/";

// There is no context to return when the build fails, so the error message is recorded first and
// the process then aborts instead of calling value() on a failed result.
AppContext build() {
  auto result = build_context(EmbeddedAssets{}, kAddress);
  if (!result.ok()) {
    ADD_FAILURE() << result.error().message;
    std::abort();
  }
  return std::move(result).value();
}

// c() dereferences the shared pointer unchecked, so it is valid only between SetUpTestSuite and
// TearDownTestSuite.
class Context : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { context_ = new AppContext(build()); }
  static void TearDownTestSuite() { delete context_; }
  const AppContext& c() const { return *context_; }
  static AppContext* context_;
};
AppContext* Context::context_ = nullptr;

TEST_F(Context, IdentifiesTheProduct) {
  const Config& config = c().config;
  EXPECT_EQ(config.product_name, "Orvanel");
  EXPECT_EQ(config.version, "10.3.0");
  EXPECT_EQ(config.identifier, "com.kestrandllc.orvanel");
  EXPECT_FALSE(config.schema.has_value());
  EXPECT_FALSE(config.main_binary_name.has_value());
  EXPECT_TRUE(config.plugins.empty());
}

// Title, centring, size and size limits are checked on the mapped window
// (e2e Window.OpensCentredWithTitleLimitsAndIconAndClosesWithStatusZero).
TEST_F(Context, HasOneMainWindowOnTheExternalAddress) {
  // An assertion, not an expectation: front() on an empty vector is undefined, so the test must
  // stop here.
  ASSERT_EQ(c().config.app.windows.size(), 1u);
  const WindowConfig& w = c().config.app.windows.front();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url.kind, WebAppUrl::Kind::External);
  EXPECT_EQ(w.url.url.href(), kAddress);
  EXPECT_FALSE(w.prevent_overflow.has_value());

  // Each pair holds a condition that must be true. A leading "!" marks a flag expected to be off,
  // negated in the value too, so one loop serves both and names the flag that fails.
  const std::pair<const char*, bool> flags[] = {
      {"create", w.create},
      {"dragDropEnabled", w.drag_drop_enabled},
      {"resizable", w.resizable},
      {"maximizable", w.maximizable},
      {"minimizable", w.minimizable},
      {"closable", w.closable},
      {"focus", w.focus},
      {"focusable", w.focusable},
      {"visible", w.visible},
      {"decorations", w.decorations},
      {"shadow", w.shadow},
      {"allowLinkPreview", w.allow_link_preview},
      {"generalAutofillEnabled", w.general_autofill_enabled},
      {"!fullscreen", !w.fullscreen},
      {"!transparent", !w.transparent},
      {"!maximized", !w.maximized},
      {"!alwaysOnTop", !w.always_on_top},
      {"!alwaysOnBottom", !w.always_on_bottom},
      {"!skipTaskbar", !w.skip_taskbar},
      {"!incognito", !w.incognito},
      {"!zoomHotkeysEnabled", !w.zoom_hotkeys_enabled},
      {"!javascriptDisabled", !w.javascript_disabled},
      {"!useHttpsScheme", !w.use_https_scheme},
      {"!browserExtensionsEnabled", !w.browser_extensions_enabled},
  };
  for (const auto& [name, holds] : flags) EXPECT_TRUE(holds) << name;
  // One joint check: a failure says that at least one of these is set, but not which.
  EXPECT_FALSE(w.user_agent || w.devtools || w.theme || w.background_color || w.proxy_url || w.data_directory ||
               w.parent || w.background_throttling);
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::Visible);
  EXPECT_EQ(w.scroll_bar_style, ScrollBarStyle::Default);
}

TEST_F(Context, GrantsPagesNothingAndRegistersTheApplicationId) {
  const AppConfig& app = c().config.app;
  EXPECT_TRUE(app.security.capabilities.empty());
  EXPECT_EQ(app.security.pattern, CommandPattern::Brownfield);
  EXPECT_FALSE(app.security.freeze_prototype);
  EXPECT_FALSE(app.security.csp.has_value());
  EXPECT_FALSE(app.security.asset_protocol.enable);
  EXPECT_TRUE(app.security.asset_protocol.scope.empty());
  EXPECT_TRUE(app.enable_gtk_app_id);
}

TEST_F(Context, BuildAndPackagingSections) {
  ASSERT_TRUE(c().config.build.frontend_dist.has_value());
  EXPECT_EQ(c().config.build.frontend_dist->href(), kAddress);
  EXPECT_FALSE(c().config.build.dev_url.has_value());
  // Comparing vectors fixes the order of the icons as well as their names.
  EXPECT_EQ(c().config.bundle.icon,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                                      "icons/icon.ico"}));
  EXPECT_FALSE(c().config.bundle.publisher || c().config.bundle.license || c().config.bundle.homepage);
}

TEST_F(Context, PackageInfoAndIcon) {
  const PackageInfo& p = c().package_info;
  EXPECT_EQ(p.name, "Orvanel");
  EXPECT_EQ(support::compare(p.version, support::SemVer{10, 3, 0, {}, {}}), std::strong_ordering::equal);
  // Checked apart from the comparison above, so the test does not rest on how compare treats these
  // two parts.
  EXPECT_TRUE(p.version.pre_release.empty());
  EXPECT_TRUE(p.version.build.empty());
  EXPECT_STREQ(p.authors, "Kestrand LLC");
  EXPECT_STREQ(p.description, "Orvanel desktop application");
  EXPECT_STREQ(p.package_name, "orvanel-desktop");

  ASSERT_TRUE(c().default_window_icon.has_value());
  const Icon& icon = *c().default_window_icon;
  EXPECT_EQ(icon.rgba, kDefaultIconRgba);  // borrowed, not copied
  EXPECT_EQ(icon.length, 4096u);
}

TEST_F(Context, AssetLookupsMiss) {
  // The shared context was built from an empty table, so even the root and the empty path must
  // miss.
  for (const char* path : {"/", "index.html", "/index.html", ""}) {
    EXPECT_EQ(c().assets.find(path), nullptr) << path;
  }
  // The table handed in is the one kept.
  EmbeddedAssets assets;
  assets.assets["/index.html"] = {'<', 'p', '>'};
  auto with_one = build_context(std::move(assets), kAddress);
  ASSERT_TRUE(with_one.ok());
  const auto* found = with_one.value().assets.find("/index.html");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->size(), 3u);
}

TEST_F(Context, AuthorityRefusesEveryCommandFromEveryOrigin) {
  const CommandAuthority& authority = c().authority;
  EXPECT_FALSE(authority.has_app_acl());
  EXPECT_TRUE(authority.grants().allowed_commands.empty());
  EXPECT_TRUE(authority.grants().denied_commands.empty());
  ASSERT_EQ(authority.manifests().size(), 10u);

  // Both parse results are dereferenced unchecked, so these literals must stay parsable.
  const RequestOrigin own{RequestOrigin::Kind::Local, *support::parse_url(kAddress)};
  const RequestOrigin elsewhere{RequestOrigin::Kind::Remote, *support::parse_url("https://elsewhere.example/")};
  std::size_t commands = 0;
  for (const auto& [key, manifest] : authority.manifests()) {
    // "core" lacks the "core:" prefix, and substr(5) on its four characters would throw.
    if (key == "core") continue;
    const std::string group = key.substr(std::strlen("core:"));
    for (const auto& [id, permission] : manifest.permissions) {
      for (const auto& command : permission.allowed_commands) {
        // Key "core:window" with command "set_title" gives "plugin:window|set_title".
        const std::string full = "plugin:" + group + "|" + command;
        SCOPED_TRACE(full);
        EXPECT_FALSE(authority.resolve(full, "main", "main", own));
        EXPECT_FALSE(authority.resolve(full, "main", "main", elsewhere));
        ++commands;
      }
    }
  }
  // Shows that the loops did run: with empty manifests the refusals above would pass without
  // checking a command.
  EXPECT_EQ(commands, 165u);
}

TEST(BuildContext, FailsOnAnUnparsableAddress) {
  // Empty, without a scheme, and with an IPv6 bracket that is never closed. Each must come back as
  // an error result with a message.
  for (const char* address : {"", "not a url", "https://[::1"}) {
    const auto result = build_context(EmbeddedAssets{}, address);
    ASSERT_FALSE(result.ok()) << address;
    EXPECT_FALSE(result.error().message.empty());
  }
}

}  // namespace
}  // namespace orvanel::context
