// Native file drops are taken by the window: the page sees the drag but no drop.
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

}  // namespace
