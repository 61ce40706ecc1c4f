// Window and file-drop events as a page sees them: registration is refused,
// so nothing is ever delivered, closing is never held, and file drops are
// taken away from the page while other drags work as usual.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace {

using namespace e2e;

constexpr auto kReport = 30s;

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

  const auto listen = server.wait_report("listen", kReport);
  ASSERT_TRUE(listen) << describe(app.process().wait(0ms));
  EXPECT_EQ(*listen, "rejected:Command plugin:event|listen not allowed by ACL");
  EXPECT_EQ(server.wait_report("table", kReport), "undefined");
  ASSERT_EQ(server.wait_report("armed", kReport), "yes");

  const auto w = app.window(x);
  ASSERT_TRUE(w);
  // No window manager runs: the configure reaches GTK as it is.
  XResizeWindow(x.get(), *w, 1000, 700);
  XFlush(x.get());

  const auto resized = server.wait_report("resized", kReport);
  ASSERT_TRUE(resized) << "the page saw no resize";
  const auto seen = nlohmann::json::parse(*resized);
  EXPECT_EQ(seen["width"], 1000) << *resized;
  EXPECT_EQ(seen["height"], 700) << *resized;
  EXPECT_EQ(seen["reads"], 0) << "a script read the listener table: " << *resized;
  EXPECT_EQ(seen["same"], true) << "the page's globals changed: " << *resized;
  EXPECT_EQ(server.wait_report("control", kReport), "1");
  EXPECT_FALSE(server.wait_report("callback", 200ms));
}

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
  const auto listen = server.wait_report("listen", kReport);
  ASSERT_TRUE(listen) << describe(app.process().wait(0ms));
  EXPECT_EQ(*listen, "rejected:Command plugin:event|listen not allowed by ACL");

  const auto status = app.close(x);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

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
  const auto quiet = server.wait_report("quiet", kReport);
  ASSERT_TRUE(quiet) << describe(app.process().wait(0ms));
  EXPECT_EQ(*quiet, "unregister:undefined deliver:undefined table:undefined");
}

// Drags with a second GTK program as the source, driven by XTest pointer
// motion: press on the source, move in steps onto the program, release.
// Under Xvfb without a window manager the two GTK programs speak XDND.
class EventsDrag : public ::testing::Test {
 protected:
  // 200 × 200 at the top-left corner, left of the centred 1440 × 900 window.
  static constexpr int kSourceX = 0;
  static constexpr int kSourceY = 0;

  void start(const std::vector<std::string>& source_args) {
    LaunchOptions options;
    options.args = {std::to_string(kSourceX), std::to_string(kSourceY)};
    options.args.insert(options.args.end(), source_args.begin(), source_args.end());
    options.capture_stdout = true;
    source_ = Process::launch(E2E_HELPER_DIR "/drag_source", options);
    ASSERT_TRUE(source_.wait_for_stdout("ready", 20s)) << "the drag source did not show";
  }

  // A point well inside the program's page.
  std::pair<int, int> page_point(App& app) {
    const auto w = app.window(x_);
    if (!w) return {-1, -1};
    const auto [left, top] = window_origin_on_screen(x_, *w);
    return {left + 400, top + 300};
  }

  XConnection x_;
  Process source_;
};

// Files dragged and dropped: the page sees its drag events but no drop, and
// stays where it is; the drop goes to the page-event layer instead. The page
// accepts the drag, so it would get a DOM drop if the shell let one through.
constexpr const char* kDropWatchPage = R"(<style>html, body { margin: 0; width: 100%; height: 100%; }</style>
<script>
  let drops = 0, entered = false, overs = 0;
  const url = location.href;
  document.addEventListener("dragenter", e => {
    e.preventDefault();
    if (entered) return;
    entered = true;
    report("dragenter", e.dataTransfer.types.join(","));
    setTimeout(() => report("after", JSON.stringify({same: location.href === url, drops, overs})), 5000);
  });
  document.addEventListener("dragover", e => {
    e.preventDefault();
    if (overs++ === 0) report("dragover", "yes");
  });
  document.addEventListener("drop", e => { e.preventDefault(); drops++; });
  report("ready", "yes");
</script>)";

TEST_F(EventsDrag, DroppedFilesGiveDragEventsButNoDropAndNoNavigation) {
  TempDir files;
  for (const char* name : {"plain.txt", "with space.txt"}) std::ofstream{files.path() / name} << "content\n";
  TestServer server;
  server.page("/app/", kDropWatchPage);
  TempDir home;
  App app{home};
  ASSERT_EQ(server.wait_report("ready", kReport), "yes") << describe(app.process().wait(0ms));
  ASSERT_NO_FATAL_FAILURE(start({"uris", "file://" + (files.path() / "plain.txt").string(),
                                 "file://" + files.path().string() + "/with%20space.txt"}));

  const auto [to_x, to_y] = page_point(app);
  ASSERT_GE(to_x, 0);
  drag_with_pointer(x_, {kSourceX + 100, kSourceY + 100}, {to_x, to_y});

  const auto enter = server.wait_report("dragenter", kReport);
  ASSERT_TRUE(enter) << "the page saw no dragenter: the drag did not reach the program";
  EXPECT_NE(enter->find("text/uri-list"), std::string::npos) << *enter;
  EXPECT_EQ(server.wait_report("dragover", kReport), "yes");
  EXPECT_TRUE(source_.wait_for_stdout("end", 10s)) << "the drag did not end";
  const auto after = server.wait_report("after", kReport);
  ASSERT_TRUE(after) << "the page went away after the drop";
  const auto seen = nlohmann::json::parse(*after);
  EXPECT_EQ(seen["same"], true) << *after;
  EXPECT_EQ(seen["drops"], 0) << *after;
  EXPECT_GE(seen["overs"], 1) << *after;
  EXPECT_TRUE(app.process().running());
}

TEST_F(EventsDrag, SelectedTextDroppedOnATextFieldIsInserted) {
  TestServer server;
  server.page("/app/", R"(<style>html, body { margin: 0; width: 100%; height: 100%; }
    textarea { position: fixed; inset: 0; width: 100%; height: 100%; }</style>
    <textarea id="field"></textarea>
    <script>
      const field = document.getElementById("field");
      field.addEventListener("input", () => report("value", field.value));
      report("ready", "yes");
    </script>)");
  TempDir home;
  App app{home};
  ASSERT_EQ(server.wait_report("ready", kReport), "yes") << describe(app.process().wait(0ms));
  ASSERT_NO_FATAL_FAILURE(start({"text", "dragged words"}));

  const auto [to_x, to_y] = page_point(app);
  ASSERT_GE(to_x, 0);
  drag_with_pointer(x_, {kSourceX + 100, kSourceY + 100}, {to_x, to_y});

  const auto value = server.wait_report("value", kReport);
  ASSERT_TRUE(value) << "nothing was inserted";
  EXPECT_EQ(*value, "dragged words");
}

}  // namespace
