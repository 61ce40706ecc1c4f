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

namespace orvanel::shell::webview {
namespace {

TEST(Navigation, EmailAndPhoneAddressesGoToTheDesktopOnlyOnAClick) {
  const NavigationRules deny_all{{[](const support::Url&) { return false; }}};
  const struct {
    const char* uri;
    bool gesture;
    NavigationDecision decision;
  } cases[] = {
      {"mailto:sales@example.com?subject=Hello", true, NavigationDecision::HandToDesktop},
      {"MAILTO:sales@example.com", true, NavigationDecision::HandToDesktop},
      {"tel:+1-555-0100", true, NavigationDecision::HandToDesktop},
      {"mailto:sales@example.com", false, NavigationDecision::Drop},
      {"tel:+1-555-0100", false, NavigationDecision::Drop},
      // Everything else stays with the view and its rules, gesture or not.
      {"https://example.com/", true, NavigationDecision::Deny},
      {"sms:+1-555-0100", true, NavigationDecision::Deny},
      {"mailtox:someone", true, NavigationDecision::Deny},
      {"not a url at all", true, NavigationDecision::Allow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(decide_navigation(c.uri, c.gesture, deny_all), c.decision);
  }
  EXPECT_EQ(decide_navigation("https://example.com/", false, {}), NavigationDecision::Allow);
}

}  // namespace
}  // namespace orvanel::shell::webview
