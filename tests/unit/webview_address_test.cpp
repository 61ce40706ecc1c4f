#include <string>

#include <gtest/gtest.h>

#include "shell/webview/navigation.hpp"
#include "shell/webview/view_setup.hpp"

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
