/*
 * Checks that navigation_allowed asks its rules in order, stops at the first denial, and allows an
 * address when there are no rules or it cannot be parsed.
 */
#include "shell/webview/navigation.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::webview {
namespace {

TEST(Navigation, AllowsUnparsableAndDefersToRulesInOrder) {
  EXPECT_TRUE(navigation_allowed("https://any.example/", {}));
  EXPECT_TRUE(navigation_allowed("not a url at all", {}));
  int calls = 0;
  NavigationRules rules{{
      [&](const support::Url&) {
        ++calls;
        return true;
      },
      [&](const support::Url& url) {
        ++calls;
        return url.host() != "blocked.example";
      },
      [&](const support::Url&) {
        ++calls;
        return false;
      },
  }};
  EXPECT_FALSE(navigation_allowed("https://blocked.example/", rules));
  EXPECT_EQ(calls, 2) << "the first denial decides";
  // The third rule denies whatever it is asked about, so true here means that no rule was
  // consulted.
  EXPECT_TRUE(navigation_allowed("::::", rules)) << "unparsable text is allowed without asking";
  NavigationRules permissive{{[](const support::Url&) { return true; }}};
  EXPECT_TRUE(navigation_allowed("https://ok.example/", permissive));
}

}  // namespace
}  // namespace orvanel::shell::webview
