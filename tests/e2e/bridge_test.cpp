// The page bridge as pages see it: objects, refusals, transports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace {

using namespace e2e;

constexpr auto kReport = 30s;

// Reports the outcome of one invoke as "resolved:<json>" or "rejected:<value>".
constexpr const char* kOutcomeScript = R"(<script>
  function outcome(name, promise) {
    promise.then(v => report(name, "resolved:" + JSON.stringify(v)),
                 e => report(name, "rejected:" + (typeof e === "string" ? e : JSON.stringify(e))));
  }
</script>)";

TEST(Bridge, RefusalsReachThePageWithTheirExactTexts) {
  TestServer server;
  const std::string page = std::string{kOutcomeScript} + R"(<script>
    const i = window.__SHELL_INTERNALS__;
    report("shell", String(window.isDesktopShell) + " " + i.metadata.currentWindow.label + " " +
                    i.metadata.currentWebview.label);
    outcome("set_title", i.invoke("plugin:window|set_title", {title: "x"}));
    outcome("greet", i.invoke("greet"));
    outcome("nogroup", i.invoke("plugin:nosuchgroup|x"));
    outcome("nobar", i.invoke("plugin:window"));
    outcome("fetch", i.invoke("plugin:__SHELL_CHANNEL__|fetch"));
    outcome("fetch7", i.invoke("plugin:__SHELL_CHANNEL__|fetch", null, {headers: {"Shell-Channel-Id": "7"}}));
    outcome("listen", i.invoke("plugin:event|listen", {event: "shell://resize", target: {kind: "Any"}, handler: 1}));
  </script>)";
  server.page("/app/", page);
  server.page("/remote/", page);
  TempDir home;
  App app{home};
  const auto shell = server.wait_report("shell", kReport);
  ASSERT_TRUE(shell) << describe(app.process().wait(0ms));
  EXPECT_EQ(*shell, "true main main");
  const std::pair<const char*, const char*> expected[] = {
      {"set_title", "rejected:Command plugin:window|set_title not allowed by ACL"},
      {"greet", "rejected:Command greet not found"},
      {"nogroup", "rejected:Command plugin:nosuchgroup|x not allowed by ACL"},
      {"nobar", "rejected:Command plugin:window not allowed by ACL"},
      {"fetch", "rejected:missing channel id header"},
      {"fetch7", "rejected:data not found"},
      {"listen", "rejected:Command plugin:event|listen not allowed by ACL"},
  };
  for (const auto& [name, text] : expected) {
    const auto got = server.wait_report(name, kReport);
    ASSERT_TRUE(got) << name;
    EXPECT_EQ(*got, text) << name;
  }
}

}  // namespace
