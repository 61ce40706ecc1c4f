// Window events as a page sees them: registration is refused, so nothing is
// ever delivered, and closing is never held. File drops: file_drop_test.cpp.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace {

using namespace e2e;

// The order is fixed: the page reports the refusal, arms its getter and resize listener, and only
// then does the test resize the window. A read count of zero means something only because the same
// page later makes one delivery call itself and reports the new count.
TEST(Events, ListenIsRefusedAndAResizeRunsNoScriptInThePage) {
  TestServer server;
  // Once armed, any delivery script would call the delivery function, which
  // reads the listener table: the getter counts those reads.
  server.page("/app/", R"(<script>
    const i = window.__SHELL_INTERNALS__;
    let reads = 0;
    const handler = i.transformCallback(() => report("callback", "ran"));
    i.invoke("plugin:event|listen", {event: "shell://resize", target: {kind: "Any"}, handler}).then(
      v => report("listen", "resolved:" + JSON.stringify(v)),
      e => {
        report("listen", "rejected:" + e);
        report("table", typeof window.__internal_unstable_listeners_object_id__);
        Object.defineProperty(window, "__internal_unstable_listeners_object_id__",
                              {configurable: true, get() { reads++; return undefined; }});
        const snapshot = Object.getOwnPropertyNames(window).sort().join(",");
        window.addEventListener("resize", () => {
          setTimeout(() => {
            const same = Object.getOwnPropertyNames(window).sort().join(",") === snapshot;
            report("resized", JSON.stringify({width: innerWidth, height: innerHeight, reads, same}));
            // The witness works: a delivery does read the table.
            window.__internal_unstable_listeners_function_id__({event: "shell://resize", payload: {}}, [0]);
            report("control", String(reads));
          }, 1500);
        }, {once: true});
        report("armed", "yes");
      });
  </script>)");
  TempDir home;
  App app{home};
  XConnection x;

  ASSERT_EQ(server.wait_report("listen", kReport), "rejected:Command plugin:event|listen not allowed by ACL")
      << describe(app.process().wait(0ms));
  EXPECT_EQ(server.wait_report("table", kReport), "undefined");
  // Resizing before this report could fire the event while no listener is attached, and "resized"
  // would then not arrive.
  ASSERT_EQ(server.wait_report("armed", kReport), "yes");

  const auto w = app.window(x);
  ASSERT_TRUE(w);
  // No window manager runs: the configure reaches GTK as it is.
  XResizeWindow(x.get(), *w, 1000, 700);
  // Sends the buffered request now. The waits that follow go over HTTP, so no later Xlib call
  // would push it out in time.
  XFlush(x.get());

  // The page holds this report back for 1500 ms after the resize, so a script delivered somewhat
  // late is still counted.
  const auto resized = server.wait_report("resized", kReport);
  ASSERT_TRUE(resized) << "the page saw no resize";
  const auto seen = nlohmann::json::parse(*resized);
  EXPECT_EQ(seen["width"], 1000) << *resized;
  EXPECT_EQ(seen["height"], 700) << *resized;
  EXPECT_EQ(seen["reads"], 0) << "a script read the listener table: " << *resized;
  EXPECT_EQ(seen["same"], true) << "the page's globals changed: " << *resized;
  // The page's own call moves the count from 0 to 1. That shows the getter was live, so the 0
  // above was a real absence of deliveries.
  EXPECT_EQ(server.wait_report("control", kReport), "1");
  // A short wait is enough: reports are queued by name, so one sent at any earlier moment would be
  // returned at once.
  EXPECT_FALSE(server.wait_report("callback", 200ms));
}

// The page asks to listen for the close request and is refused, so no handler stands between the
// window's close message and the exit.
TEST(Events, ClosingLikeAWindowManagerAlwaysEndsTheProgram) {
  TestServer server;
  server.page("/app/", R"(<script>
    const i = window.__SHELL_INTERNALS__;
    const handler = i.transformCallback(() => {});
    i.invoke("plugin:event|listen",
             {event: "shell://close-requested", target: {kind: "Window", label: "main"}, handler})
      .then(v => report("listen", "resolved:" + JSON.stringify(v)), e => report("listen", "rejected:" + e));
  </script>)");
  TempDir home;
  App app{home};
  XConnection x;
  // Closing waits for this answer; otherwise the program could end with the request still open,
  // and the case under test would not have happened.
  ASSERT_EQ(server.wait_report("listen", kReport), "rejected:Command plugin:event|listen not allowed by ACL")
      << describe(app.process().wait(0ms));

  const auto status = app.close(x);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

// The first load reports nothing: it sets a flag in sessionStorage, which survives a reload, and
// reloads. The second load finds the flag and makes the calls.
TEST(Events, PageFunctionsWithoutAListenerTableStayQuietAfterAReload) {
  TestServer server;
  server.page("/app/", R"(<script>
    if (!sessionStorage.getItem("reloaded")) {
      sessionStorage.setItem("reloaded", "1");
      location.reload();
    } else {
      const results = [];
      const attempt = (name, f) => {
        try { results.push(name + ":" + String(f())); } catch (e) { results.push(name + " threw " + e); }
      };
      attempt("unregister", () => window.__SHELL_EVENT_PLUGIN_INTERNALS__.unregisterListener("shell://resize", 0));
      // What a delivery script arriving after the reload would call.
      attempt("deliver", () => window.__internal_unstable_listeners_function_id__(
                                   {event: "shell://resize", payload: {}}, [0]));
      results.push("table:" + typeof window.__internal_unstable_listeners_object_id__);
      report("quiet", results.join(" "));
    }
  </script>)");
  TempDir home;
  App app{home};
  // One string covers all three results. A call that throws would show up in it as "deliver threw
  // ..." in place of "deliver:undefined".
  EXPECT_EQ(server.wait_report("quiet", kReport), "unregister:undefined deliver:undefined table:undefined")
      << describe(app.process().wait(0ms));
}

}  // namespace
