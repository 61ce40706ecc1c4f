// Drags from another program onto the page. Native file drops are taken by
// the window: the page sees the drag but no drop and stays where it is.
// Drags of anything else reach the page as normal DOM drops.
//
// The source is a second GTK program (helpers/drag_source), driven by XTest
// pointer motion: press on the source, move in steps onto the program,
// release. Under Xvfb without a window manager the two GTK programs speak XDND.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace {

using namespace e2e;

class FileDrop : public ::testing::Test {
 protected:
  // 200 × 200 at the top-left corner, left of the centred 1440 × 900 window.
  static constexpr int kSourceX = 0;
  static constexpr int kSourceY = 0;

  // Shows the drag source offering `source_args` (a kind and its data).
  void start(const std::vector<std::string>& source_args) {
    LaunchOptions options;
    options.args = {std::to_string(kSourceX), std::to_string(kSourceY)};
    options.args.insert(options.args.end(), source_args.begin(), source_args.end());
    options.capture_stdout = true;
    source_ = Process::launch(E2E_HELPER_DIR "/drag_source", options);
    ASSERT_TRUE(source_.wait_for_stdout("ready", 20s)) << "the drag source did not show: " << source_.stdout_seen();
  }

  // Drags from the source to a point well inside the program's page.
  void drag_onto_page(App& app) {
    const auto w = app.window(x_);
    ASSERT_TRUE(w);
    std::this_thread::sleep_for(500ms);
    const auto [left, top] = window_origin_on_screen(x_, *w);
    drag_with_pointer(x_, {kSourceX + 100, kSourceY + 100}, {left + 400, top + 300});
  }

  XConnection x_;
  Process source_;
};

// Files dragged and dropped: the page sees its drag events but no drop, and
// stays where it is; the drop goes to the page-event layer instead. The page
// accepts the drag, so it would get a DOM drop if the shell let one through.
constexpr const char* kDropWatchPage = R"(<style>html, body { margin: 0; width: 100%; height: 100%; }</style>
<div id="zone" style="position:fixed;inset:0">drop here</div>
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
  document.addEventListener("drop", e => {
    e.preventDefault();
    drops++;
    report("drop", String(e.dataTransfer.files.length));
  });
  report("ready", "yes");
</script>)";

// A drag of files, or of files among other URIs, is the window's: the page
// never gets the files as a DOM drop.
TEST_F(FileDrop, DroppedFilesGiveDragEventsButNoDropAndNoNavigation) {
  TempDir files;
  for (const char* name : {"plain.txt", "with space.txt"}) std::ofstream{files.path() / name} << "content\n";
  const std::string plain = "file://" + (files.path() / "plain.txt").string();
  const std::string spaced = "file://" + files.path().string() + "/with%20space.txt";
  struct Case {
    const char* why;
    std::vector<std::string> uris;
  };
  const Case cases[] = {
      {"files only", {plain, spaced}},
      {"a file among links", {"http://localhost:47801/elsewhere", plain, "https://example.com/a%20b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    TestServer server;
    server.page("/app/", kDropWatchPage);
    TempDir home;
    App app{home};
    ASSERT_EQ(server.wait_report("ready", kReport), "yes") << describe(app.process().wait(0ms));
    std::vector<std::string> source_args{"uris"};
    source_args.insert(source_args.end(), c.uris.begin(), c.uris.end());
    ASSERT_NO_FATAL_FAILURE(start(source_args));
    ASSERT_NO_FATAL_FAILURE(drag_onto_page(app));

    EXPECT_TRUE(source_.wait_for_stdout("sent\n", 10s)) << "the view never asked for the file list";
    const auto enter = server.wait_report("dragenter", kReport);
    ASSERT_TRUE(enter) << "the page saw no dragenter: the drag did not reach the program";
    EXPECT_NE(enter->find("text/uri-list"), std::string::npos) << *enter;
    EXPECT_EQ(server.wait_report("dragover", kReport), "yes");
    EXPECT_TRUE(source_.wait_for_stdout("end", 10s)) << "the drag did not end";
    EXPECT_FALSE(server.wait_report("drop", 2s)) << "the drop reached the page";
    const auto after = server.wait_report("after", kReport);
    ASSERT_TRUE(after) << "the page went away after the drop";
    const auto seen = nlohmann::json::parse(*after);
    EXPECT_EQ(seen["same"], true) << *after;
    EXPECT_EQ(seen["drops"], 0) << *after;
    EXPECT_GE(seen["overs"], 1) << *after;
    // The view did not navigate to the dropped file or reload the page either.
    EXPECT_FALSE(server.wait_report("ready", 500ms));
    EXPECT_TRUE(app.process().running());
    const auto status = app.close(x_);
    EXPECT_TRUE(exited_with(status, 0)) << describe(status);
    source_ = Process{};
  }
}

// A link or a text dragged from another program is no file drop: the page
// gets it as a DOM drop with the dragged data.
TEST_F(FileDrop, LinksAndTextReachThePageAsDomDrops) {
  struct Case {
    const char* kind;
    const char* data;
    const char* type;  // the data transfer type the page reads
  };
  const Case cases[] = {
      {"uris", "http://localhost:47801/elsewhere", "text/uri-list"},
      {"text", "dragged words", "text/plain"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TestServer server;
    server.page("/app/", std::string{R"(<div id="zone" style="position:fixed;inset:0">drop here</div>
      <script>
        document.addEventListener("dragover", (e) => e.preventDefault());
        document.addEventListener("drop", (e) => {
          e.preventDefault();
          report("drop", e.dataTransfer.getData(")"} +
                             c.type + R"(").trim());
        });
        report("ready", location.href);
      </script>)");
    TempDir home;
    App app{home};
    ASSERT_TRUE(server.wait_report("ready", kReport)) << describe(app.process().wait(0ms));
    ASSERT_NO_FATAL_FAILURE(start({c.kind, c.data}));
    ASSERT_NO_FATAL_FAILURE(drag_onto_page(app));

    ASSERT_EQ(server.wait_report("drop", 10s), c.data) << "the page got no drop of the " << c.kind;
    EXPECT_FALSE(server.wait_report("ready", 500ms)) << "the view navigated away";
    const auto status = app.close(x_);
    EXPECT_TRUE(exited_with(status, 0)) << describe(status);
  }
}

TEST_F(FileDrop, SelectedTextDroppedOnATextFieldIsInserted) {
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
  ASSERT_NO_FATAL_FAILURE(drag_onto_page(app));

  EXPECT_EQ(server.wait_report("value", kReport), "dragged words") << "nothing was inserted";
}

}  // namespace
