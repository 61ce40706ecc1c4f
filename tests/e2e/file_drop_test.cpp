// Native file drops are taken by the window: the page sees the drag but no
// drop. Drags of anything else reach the page as normal DOM drops.
#include <gtest/gtest.h>

#include <fstream>

#include "harness.hpp"

namespace {

using namespace e2e;

TEST(FileDrop, FilesDroppedOnThePageNeverReachItsDropHandler) {
  TestServer server;
  server.page("/app/", R"(<div id="zone" style="position:fixed;inset:0">drop here</div>
    <script>
      let enters = 0;
      document.addEventListener("dragenter", (e) => { if (enters++ === 0) report("dragenter", "1"); });
      document.addEventListener("dragover", (e) => e.preventDefault());
      document.addEventListener("drop", (e) => { e.preventDefault(); report("drop", String(e.dataTransfer.files.length)); });
      report("ready", location.href);
    </script>)");
  TempDir home;
  const std::string file = (home.path() / "a b.txt").string();
  std::ofstream{file} << "dropped";

  LaunchOptions source_options;
  source_options.args = {"0", "0", "uris", "file://" + std::string{home.path()} + "/a%20b.txt"};
  source_options.capture_stdout = true;
  Process source = Process::launch(E2E_HELPER_DIR "/drag_source", source_options);
  ASSERT_TRUE(source.wait_for_stdout("ready\n", 10s)) << source.stdout_seen();

  XConnection x;
  App app{home};
  ASSERT_TRUE(server.wait_report("ready", 30s)) << describe(app.process().wait(0ms));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(500ms);
  const auto [wx, wy] = window_origin_on_screen(x, *window);
  drag_with_pointer(x, {100, 100}, {wx + 400, wy + 300});

  EXPECT_TRUE(source.wait_for_stdout("sent\n", 10s)) << "the view never asked for the file list";
  EXPECT_TRUE(server.wait_report("dragenter", 10s)) << "the page saw no drag";
  EXPECT_FALSE(server.wait_report("drop", 2s)) << "the drop reached the page";
  // The view did not navigate to the dropped file either.
  EXPECT_FALSE(server.wait_report("ready", 500ms));
  EXPECT_TRUE(app.process().running());
  const auto status = app.close(x);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

// A link or a text dragged from another program is no file drop: the page
// gets it as a DOM drop with the dragged data.
TEST(FileDrop, LinksAndTextReachThePageAsDomDrops) {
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
          report("drop", e.dataTransfer.getData(")"} + c.type + R"(").trim());
        });
        report("ready", location.href);
      </script>)");
    TempDir home;
    LaunchOptions source_options;
    source_options.args = {"0", "0", c.kind, c.data};
    source_options.capture_stdout = true;
    Process source = Process::launch(E2E_HELPER_DIR "/drag_source", source_options);
    ASSERT_TRUE(source.wait_for_stdout("ready\n", 10s)) << source.stdout_seen();

    XConnection x;
    App app{home};
    ASSERT_TRUE(server.wait_report("ready", 30s)) << describe(app.process().wait(0ms));
    const auto window = app.window(x);
    ASSERT_TRUE(window);
    std::this_thread::sleep_for(500ms);
    const auto [wx, wy] = window_origin_on_screen(x, *window);
    drag_with_pointer(x, {100, 100}, {wx + 400, wy + 300});

    const auto dropped = server.wait_report("drop", 10s);
    ASSERT_TRUE(dropped) << "the page got no drop of the " << c.kind;
    EXPECT_EQ(*dropped, c.data);
    EXPECT_FALSE(server.wait_report("ready", 500ms)) << "the view navigated away";
    const auto status = app.close(x);
    EXPECT_TRUE(exited_with(status, 0)) << describe(status);
  }
}

}  // namespace
