#include "shell/webview/web_context.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvanel::shell::webview {
namespace {

TEST(WebContext, AutomationOnlyForExactlyTrue) {
  EXPECT_TRUE(automation_requested("true"));
  for (const char* value : {"TRUE", "True", "1", "yes", "true ", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(value ? value : "(unset)");
    EXPECT_FALSE(automation_requested(value));
  }
}

TEST(WebContext, SchemesAreRegisteredOncePerSharedContextAndAlwaysOnAnOwnOne) {
  std::set<std::string> registered;
  EXPECT_TRUE(claim_scheme(registered, "shell", false)) << "first view on the shared context";
  EXPECT_TRUE(claim_scheme(registered, "ipc", false));
  EXPECT_FALSE(claim_scheme(registered, "shell", false)) << "a later view reuses the first registration";
  EXPECT_EQ(registered, (std::set<std::string>{"ipc", "shell"}));
  EXPECT_TRUE(claim_scheme(registered, "shell", true)) << "an incognito view has a context of its own";
  EXPECT_TRUE(claim_scheme(registered, "other", true));
  EXPECT_EQ(registered, (std::set<std::string>{"ipc", "shell"})) << "its registrations are not the shared context's";
}

}  // namespace
}  // namespace orvanel::shell::webview
