// The page's prefers-color-scheme follows the desktop settings portal.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using namespace e2e;

// Checks a page's colour scheme through its own script, which reports once at load and again on
// each media query change.
TEST(ColorScheme, PageMatchesThePortalAtStartAndFollowsChanges) {
  TestServer server;
  server.page("/app/", R"js(<script>
    const dark = window.matchMedia("(prefers-color-scheme: dark)");
    report("scheme", dark.matches ? "dark" : "light");
    dark.addEventListener("change", () => report("scheme", dark.matches ? "dark" : "light"));
  </script>)js");
  // Value 1 is expected to give dark; the portal must be ready before the app starts.
  Process portal = launch_portal(1);
  ASSERT_TRUE(portal.wait_for_stdout("ready\n", 10s)) << portal.stdout_seen();

  TempDir home;
  App app{home};
  ASSERT_EQ(server.wait_report("scheme", kReport), "dark") << describe(app.process().wait(0ms));

  // Each emit must flip the scheme, as an unchanged one fires no change event.
  ASSERT_TRUE(emit_color_scheme(2));
  ASSERT_EQ(server.wait_report("scheme", 10s), "light") << "the page saw no change";

  ASSERT_TRUE(emit_color_scheme(1));
  EXPECT_EQ(server.wait_report("scheme", 10s), "dark") << "the page saw no change";
}

}  // namespace
