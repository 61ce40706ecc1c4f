#include <string>

#include <gtest/gtest.h>

#include "shell/webview/navigation.hpp"
#include "shell/webview/window_origin.hpp"

namespace orvanel::shell::webview {
namespace {

TEST(WindowOrigin, SchemeHostAndNonDefaultPort) {
  const struct {
    const char* address;
    const char* origin;
  } cases[] = {
      {"https://orvanel.kestrandllc.com/app/", "https://orvanel.kestrandllc.com"},
      {"http://127.0.0.1:47800/app/", "http://127.0.0.1:47800"},
      {"https://example.com:443/x", "https://example.com"},  // default port left out
      {"http://example.com:80/", "http://example.com"},
      {"https://EXAMPLE.com:8443/?q#f", "https://example.com:8443"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"data:text/html,<p>hi</p>", "null"},
      {"shell://localhost/index.html", "shell://localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(window_origin(c.address), c.origin);
  }
}

TEST(Navigation, AllowsUnparsableAndDefersToRulesInOrder) {
  EXPECT_TRUE(navigation_allowed("https://any.example/", {}));
  EXPECT_TRUE(navigation_allowed("not a url at all", {}));
  int calls = 0;
  NavigationRules rules{{
      [&](const support::Url&) { ++calls; return true; },
      [&](const support::Url& url) { ++calls; return url.host() != "blocked.example"; },
      [&](const support::Url&) { ++calls; return false; },
  }};
  EXPECT_FALSE(navigation_allowed("https://blocked.example/", rules));
  EXPECT_EQ(calls, 2) << "the first denial decides";
  EXPECT_TRUE(navigation_allowed("::::", rules)) << "unparsable text is allowed without asking";
  NavigationRules permissive{{[](const support::Url&) { return true; }}};
  EXPECT_TRUE(navigation_allowed("https://ok.example/", permissive));
}

}  // namespace
}  // namespace orvanel::shell::webview

#include "context/context.hpp"
#include "shell/webview/view_definition.hpp"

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
