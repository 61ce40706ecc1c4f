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
  const auto d = view_definition(window);
  EXPECT_EQ(d.label, "main");
  EXPECT_EQ(d.url, "https://orvanel.kestrandllc.com/app/");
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

TEST(ViewDefinition, ProxyUriKeepsSchemeHostAndPortOfHttpAndSocks5Only) {
  struct Case {
    const char* address;
    const char* uri;  // null: refused
  } cases[] = {
      {"http://proxy.example:3128/", "http://proxy.example:3128"},
      {"socks5://127.0.0.1:1080", "socks5://127.0.0.1:1080"},
      {"http://user:secret@proxy.example:8080/path?q#f", "http://proxy.example:8080"},
      {"http://proxy.example:80", "http://proxy.example"},  // the default port is left out
      {"HTTP://PROXY.example", "http://proxy.example"},
      {"https://proxy.example:443", nullptr},
      {"socks4://proxy.example:1080", nullptr},
      {"socks5:no-host", nullptr},
      {"not an address", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto uri = proxy_uri(c.address);
    if (c.uri != nullptr) {
      ASSERT_TRUE(uri.ok()) << uri.error().message;
      EXPECT_EQ(uri.value(), c.uri);
    } else {
      ASSERT_FALSE(uri.ok());
      EXPECT_EQ(uri.error().message, std::string{"invalid proxy address: "} + c.address);
    }
  }
}

}  // namespace
}  // namespace orvanel::shell::webview
