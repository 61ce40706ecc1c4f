#include <string>

#include <gtest/gtest.h>

#include "shell/webview/asset_router.hpp"

namespace orvanel::shell::webview {
namespace {

constexpr const char* kOrigin = "http://127.0.0.1:47800";

TEST(AssetKey, CutsDecodesAndTrims) {
  // A path that ends up empty becomes index.html. In /a%20b/ the outer slashes go first and %20 is
  // decoded after that, which leaves "a b".
  const struct {
    const char* uri;
    const char* key;
  } cases[] = {
      {"shell://localhost/", "index.html"},
      {"shell://localhost", "index.html"},
      {"shell://localhost/app/main.js?v=3#top", "app/main.js"},
      {"shell://localhost/a%20b/", "a b"},
      {"shell://other/x.js", "index.html"},        // another host: empty path
      {"shell://localhostx/y", "x/y"},             // only the 17-character prefix is taken off
      {"shell://localhost/x#frag?notquery", "x"},  // first of ? or # cuts
      {"shell://localhost//double/", "/double"},   // one leading "/" goes
      {"shell://localhost/%2F", "/"},              // decoded after the trailing "/" check
      {"shell://localhost/%FF", "\xEF\xBF\xBD"},   // invalid UTF-8 replaced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(asset_key(c.uri), c.key);
  }
}

TEST(RouteAsset, MissesGiveA500WithTheKey) {
  // No fallback can hit in an empty table, so each body shows the key the address was turned into.
  const AssetTable empty;
  for (const auto& [uri, key] :
       {std::pair{"shell://localhost/", "index.html"},
        std::pair{"shell://localhost/app/main.js?v=3#top", "app/main.js"}, std::pair{"shell://localhost/a%20b/", "a b"},
        std::pair{"shell://other/x.js", "index.html"}}) {
    SCOPED_TRACE(uri);
    const auto response = route_asset(uri, empty, kOrigin);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, std::string{"asset not found: "} + key);
    EXPECT_EQ(response.headers,
              (support::HeaderList{{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", kOrigin}}));
  }
}

TEST(RouteAsset, LooksUpKeyThenHtmlThenIndexThenRootIndex) {
  // length() stops before the terminating zero, so the bodies compare equal to the plain text.
  auto bytes = [](const char* s) { return std::vector<unsigned char>(s, s + std::char_traits<char>::length(s)); };
  const AssetTable assets{{"app.js", bytes("js")}, {"about.html", bytes("about")}, {"docs/index.html", bytes("docs")}};
  // app.js is found by its key, about as about.html, and docs/ is trimmed to docs and found as
  // docs/index.html.
  const struct {
    const char* uri;
    const char* body;
    const char* type;
  } cases[] = {
      {"shell://localhost/app.js", "js", "text/javascript"},
      {"shell://localhost/about", "about", "text/html"},
      {"shell://localhost/docs/", "docs", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    const auto response = route_asset(c.uri, assets, kOrigin);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(support::find_header(response.headers, "content-type"), c.type);
  }
  // This table has no index.html at its root, so the last fallback misses too.
  EXPECT_EQ(route_asset("shell://localhost/nope", assets, kOrigin).status, 500);
  const AssetTable with_index{{"index.html", bytes("home")}};
  EXPECT_EQ(route_asset("shell://localhost/nope", with_index, kOrigin).body, "home");
}

}  // namespace
}  // namespace orvanel::shell::webview
