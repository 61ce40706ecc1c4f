#include "shell/webview/view_definition.hpp"

#include <gtest/gtest.h>

#include "context/context.hpp"

namespace orvanel::shell::webview {
namespace {

TEST(ViewDefinition, ReadsTheProductsMainWindow) {
  auto built = context::build_context({}, "https://orvanel.kestrandllc.com/app/");
  ASSERT_TRUE(built.ok()) << built.error().message;
  auto window = built.value().config.app.windows.at(0);
  window.devtools = true;  // never read: the inspector stays off
  const auto d = view_definition(window, built.value().config.identifier);
  EXPECT_EQ(d.label, "main");
  EXPECT_EQ(d.url, "https://orvanel.kestrandllc.com/app/");
  EXPECT_EQ(d.app_identifier, "com.kestrandllc.orvanel");
  EXPECT_FALSE(d.user_agent.has_value());
  EXPECT_FALSE(d.data_directory.has_value());
  EXPECT_FALSE(d.proxy_url.has_value());
  EXPECT_TRUE(d.drag_drop_enabled);
  EXPECT_TRUE(d.focus);
  EXPECT_FALSE(d.incognito);
  EXPECT_FALSE(d.transparent);
  EXPECT_FALSE(d.zoom_hotkeys_enabled);
  EXPECT_FALSE(d.devtools);
  EXPECT_FALSE(d.clipboard);
}

TEST(ViewDefinition, AppPathsLiveUnderTheAssetScheme) {
  context::WebAppUrl url;
  url.kind = context::WebAppUrl::Kind::App;
  url.app_path = "/index.html";
  EXPECT_EQ(start_address(url), "shell://localhost/index.html");
  url.app_path = "";
  EXPECT_EQ(start_address(url), "shell://localhost/");
}

}  // namespace
}  // namespace orvanel::shell::webview
