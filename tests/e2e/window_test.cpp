// The program's window and process life as a user and the desktop see them.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace {

using namespace e2e;

constexpr auto kWindowTimeout = 30s;

struct Frame {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

Frame frame_of(const XConnection& x, Window w) {
  Window root = 0, child = 0;
  int local_x = 0, local_y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  XGetGeometry(x.get(), w, &root, &local_x, &local_y, &width, &height, &border, &depth);
  int root_x = 0, root_y = 0;
  XTranslateCoordinates(x.get(), w, root, 0, 0, &root_x, &root_y, &child);
  return {root_x, root_y, width, height};
}

TEST(Window, OpensCentredWithTitleLimitsAndIconAndClosesWithStatusZero) {
  TempDir home;
  XConnection x;
  Process app = Process::launch(ORVANEL_BINARY, in_home(home));
  const auto window = x.wait_for_window(app.pid(), kWindowTimeout);
  ASSERT_TRUE(window) << "no window mapped; process " << describe(app.wait(0ms));

  EXPECT_EQ(x.utf8_property(*window, "_NET_WM_NAME"), "Orvanel");
  // No settings portal on this bus: the toolkit's default (light) theme.
  EXPECT_EQ(x.utf8_property(*window, "_GTK_THEME_VARIANT"), "");

  // Geometry settles once GTK has mapped the window where it asked for it.
  Frame f = frame_of(x, *window);
  const auto deadline = Clock::now() + 5s;
  while ((f.width != 1440 || f.x != 240) && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    f = frame_of(x, *window);
  }
  EXPECT_EQ(f.width, 1440u);
  EXPECT_EQ(f.height, 900u);
  EXPECT_EQ(f.x, 240);
  EXPECT_EQ(f.y, 90);

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x.get(), *window, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 390);
  EXPECT_EQ(hints.min_height, 650);
  EXPECT_FALSE(hints.flags & PMaxSize) << "max " << hints.max_width << "x" << hints.max_height;

  const auto icon = x.cardinals(*window, "_NET_WM_ICON");
  ASSERT_GE(icon.size(), 2u + 32u * 32u);
  EXPECT_EQ(icon[0], 32u);
  EXPECT_EQ(icon[1], 32u);
  bool any_opaque = false;
  for (std::size_t i = 2; i < 2 + 32 * 32; ++i) any_opaque = any_opaque || (icon[i] >> 24) != 0;
  EXPECT_TRUE(any_opaque) << "the icon is fully transparent";

  x.send_delete(*window);
  const auto status = app.wait(kExit);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

TEST(Window, WithoutDisplayStopsWithTheGtkFailure) {
  TempDir home;
  LaunchOptions options = without_display(home);
  options.capture_stderr = true;
  Process app = Process::launch(ORVANEL_BINARY, options);
  const auto status = app.wait(kExit);
  const std::string err = app.read_all_stderr(2s);
  EXPECT_TRUE(exited_with(status, 101)) << describe(status);
  EXPECT_NE(err.find("Failed to initialize gtk backend!: Failed to initialize GTK"), std::string::npos) << err;
  EXPECT_NE(err.find("`main`"), std::string::npos) << "the report names the main thread: " << err;
  // Nothing was written to the data directory on this path.
  EXPECT_FALSE(std::filesystem::exists(home.path() / "data"));
}

TEST(Window, RunsNormallyWithStandardOutputAndErrorClosed) {
  TempDir home;
  XConnection x;
  LaunchOptions options = in_home(home);
  options.close_stdout = true;
  options.close_stderr = true;
  Process app = Process::launch(ORVANEL_BINARY, options);
  const auto window = x.wait_for_window(app.pid(), kWindowTimeout);
  ASSERT_TRUE(window) << describe(app.wait(0ms));
  // The numbers were taken back for "/dev/null" before anything else could get them.
  for (int fd : {1, 2}) {
    const auto target =
        std::filesystem::read_symlink("/proc/" + std::to_string(app.pid()) + "/fd/" + std::to_string(fd));
    EXPECT_EQ(target, "/dev/null") << "descriptor " << fd;
  }
  x.send_delete(*window);
  const auto status = app.wait(kExit);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

TEST(Window, FatalReportIntoAPipeWithoutReaderStillExitsWith101) {
  // Two fatal paths: one before any toolkit code runs (a context that cannot
  // be built), one after GTK's start (no display).
  for (const char* program : {ORVANEL_UNPARSABLE_ADDRESS_BINARY, ORVANEL_BINARY}) {
    SCOPED_TRACE(program);
    TempDir home;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // the reader is gone before the program writes anything
    LaunchOptions options = without_display(home);
    options.stderr_fd = fds[1];
    Process app = Process::launch(program, options);
    close(fds[1]);
    const auto status = app.wait(kExit);
    EXPECT_TRUE(exited_with(status, 101)) << describe(status);
  }
}

TEST(Window, ReadsTheDesktopColourSchemeWhenTheWindowIsCreated) {
  TempDir home;
  XConnection x;
  Process portal = launch_portal(1);
  ASSERT_TRUE(portal.wait_for_stdout("ready\n", 10s)) << portal.stdout_seen();
  Process app = Process::launch(ORVANEL_BINARY, in_home(home));
  const auto window = x.wait_for_window(app.pid(), kWindowTimeout);
  ASSERT_TRUE(window) << describe(app.wait(0ms));
  EXPECT_TRUE(portal.wait_for_stdout("Read org.freedesktop.appearance color-scheme\n", 5s)) << portal.stdout_seen();
  // GTK marks a window that uses its dark variant; this one is dark from the start.
  EXPECT_EQ(x.utf8_property(*window, "_GTK_THEME_VARIANT"), "dark");
  x.send_delete(*window);
  const auto status = app.wait(kExit);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

}  // namespace
