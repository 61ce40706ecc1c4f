#include "shell/bridge/origin_rules.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::bridge {
namespace {

support::Url url(const char* text) {
  auto parsed = support::parse_url(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(support::Url{});
}

OriginRules rules() { return {url("shell://localhost"), url("https://orvanel.kestrandllc.com/app/"), {}}; }

TEST(OriginRules, OwnOrigin) {
  struct Case {
    const char* page;
    bool own;
  };
  const Case cases[] = {
      {"shell://localhost/index.html", true},
      {"shell://localhost:8080/", true},  // scheme and domain only
      {"https://orvanel.kestrandllc.com/", true},
      {"https://orvanel.kestrandllc.com:443/other", true},
      {"https://orvanel.kestrandllc.com:8443/app/", false},
      {"http://orvanel.kestrandllc.com/app/", false},
      {"https://sub.orvanel.kestrandllc.com/app/", false},
      {"shell://other/", false},
      {"myapp://anything/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_origin(rules(), url(c.page)), c.own) << c.page;

  auto with_scheme = rules();
  with_scheme.app_schemes = {"myapp"};
  EXPECT_TRUE(is_own_origin(with_scheme, url("myapp://anything/")));

  // A front end that is not a web address leaves the asset address as the own one.
  OriginRules local_frontend{url("shell://localhost"), url("shell://localhost/index.html"), {}};
  EXPECT_FALSE(is_own_origin(local_frontend, url("https://orvanel.kestrandllc.com/app/")));
  EXPECT_TRUE(is_own_origin(local_frontend, url("shell://localhost/x")));
}

}  // namespace
}  // namespace orvanel::shell::bridge
