// One process at a time uses the user's data. A second launch in the same
// session hands itself to the first and ends; one that shares no session bus
// with it, or a start while an earlier instance's processes still have the
// store open, leaves the store alone and says so in its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "harness.hpp"

namespace {

using namespace e2e;

constexpr const char* kLoadedPage = R"(<script>report("loaded", "yes");</script>)";

std::size_t web_processes(pid_t pid) {
  const auto names = children_of(pid);
  return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), is_web_process));
}

// The window that is on top of the root window's children.
Window topmost(const XConnection& x, const std::vector<Window>& among) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window top = 0;
  XSync(x.get(), False);
  if (XQueryTree(x.get(), DefaultRootWindow(x.get()), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {  // bottom to top
      if (std::find(among.begin(), among.end(), children[i]) != among.end()) top = children[i];
    }
  }
  if (children != nullptr) XFree(children);
  return top;
}

Window focused(const XConnection& x) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x.get(), &focus, &revert);
  return focus;
}

// The window a WINDOW-typed property of `w` names, or 0.
Window window_property(const XConnection& x, Window w, const char* property) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window named = 0;
  if (XGetWindowProperty(x.get(), w, x.atom(property), 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    if (format == 32 && count == 1) named = static_cast<Window>(*reinterpret_cast<const unsigned long*>(data));
    XFree(data);
  }
  return named;
}

// Whether `w` is `ancestor` or lies inside it.
bool within(const XConnection& x, Window w, Window ancestor) {
  while (w != 0 && w != PointerRoot) {
    if (w == ancestor) return true;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x.get(), w, &root, &parent, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    if (w == root) return false;
    w = parent;
  }
  return false;
}

TEST(SingleInstance, ASecondLaunchInTheSessionRaisesTheFirstAndEndsAtOnce) {
  TestServer server;
  server.page("/app/", kLoadedPage);
  TempDir home;
  XConnection x;
  App first{home};
  ASSERT_TRUE(server.wait_report("loaded", kReport)) << describe(first.process().wait(0ms));
  const auto window = first.window(x);
  ASSERT_TRUE(window);
  const std::size_t engines = web_processes(first.process().pid());
  EXPECT_GE(engines, 1u);

  // Another window over it, with the keyboard (there is no window manager:
  // the stacking order and the input focus are the X server's own).
  const Window cover = XCreateSimpleWindow(x.get(), DefaultRootWindow(x.get()), 0, 0, 1920, 1080, 0, 0, 0);
  XMapRaised(x.get(), cover);
  XSync(x.get(), False);
  for (const auto deadline = Clock::now() + 5s; !x.viewable(cover) && Clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
  }
  XSetInputFocus(x.get(), cover, RevertToParent, CurrentTime);
  XSync(x.get(), False);
  ASSERT_EQ(topmost(x, {*window, cover}), cover);
  ASSERT_FALSE(within(x, focused(x), *window));

  // Started as a launcher starts it, with a startup id.
  LaunchOptions options;
  options.env = private_home(home);
  options.env["DESKTOP_STARTUP_ID"] = "orvanel-e2e_TIME0";
  // It ends once the first has been told, with no window of its own; its
  // start alone (GTK, the session bus) takes seconds on a busy machine.
  Process second = Process::launch(ORVANEL_BINARY, options);
  const auto status = second.wait(10s);
  EXPECT_TRUE(exited_with(status, 0)) << "the second launch: " << describe(status);

  bool raised = false;
  for (const auto deadline = Clock::now() + 5s; !raised && Clock::now() < deadline;) {
    raised = topmost(x, {*window, cover}) == *window && within(x, focused(x), *window);
    if (!raised) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(raised) << "the first window is not on top with the keyboard focus";
  // The launch's startup id reached the instance that showed the window.
  const Window leader = window_property(x, *window, "WM_CLIENT_LEADER");
  ASSERT_NE(leader, 0u) << "the window names no client leader";
  EXPECT_EQ(x.utf8_property(leader, "_NET_STARTUP_ID"), "orvanel-e2e_TIME0");

  // Nothing was made twice: one window, the same web processes, one load.
  EXPECT_EQ(x.windows_of(first.process().pid()).size(), 1u);
  EXPECT_TRUE(x.windows_of(second.pid()).empty());
  EXPECT_EQ(web_processes(first.process().pid()), engines);
  EXPECT_EQ(server.requests("/app/").size(), 1u);
  XDestroyWindow(x.get(), cover);
  XSync(x.get(), False);

  const auto closed = first.close(x);
  EXPECT_TRUE(exited_with(closed, 0)) << describe(closed);
}

// Launches that cannot reach the first over a session bus: another session's
// bus, or none at all.
TEST(SingleInstance, WithoutASharedBusASecondProcessLeavesTheStoreAloneAndSaysSo) {
  TestServer server;
  server.page("/app/", kLoadedPage);
  TempDir home;
  XConnection x;
  App first{home};
  ASSERT_TRUE(server.wait_report("loaded", kReport)) << describe(first.process().wait(0ms));
  const auto data = (home.path() / "data" / kDataDir).string();

  SessionBus other_session;
  RuntimeDir no_bus_here;
  const std::pair<const char*, std::map<std::string, std::optional<std::string>>> cases[] = {
      {"another session", other_session.env()},
      {"no session bus",
       {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", no_bus_here.path().string()}}},
  };
  for (const auto& [why, env] : cases) {
    SCOPED_TRACE(why);
    LaunchOptions options;
    options.env = private_home(home);
    for (const auto& [name, value] : env) options.env[name] = value;
    options.capture_stderr = true;
    Process second = Process::launch(ORVANEL_BINARY, options);
    const auto window = x.wait_for_window(second.pid(), kReport);
    ASSERT_TRUE(window) << describe(second.wait(0ms));
    EXPECT_TRUE(second.wait_for_stderr("the data directory " + data + " is in use by another Orvanel", kReport))
        << second.stderr_seen();
    const std::string& err = second.stderr_seen();
    EXPECT_EQ(err.find("the data directory"), err.rfind("the data directory")) << "said once: " << err;

    // It loaded no engine and holds nothing inside the store open: only the
    // directory itself, to ask for its lock.
    EXPECT_FALSE(maps_library(second.pid(), "libwebkit2gtk"));
    EXPECT_TRUE(children_of(second.pid()).empty());
    for (const auto& file : open_files_of(second.pid())) {
      EXPECT_FALSE(file.starts_with(data + "/")) << file << " is open";
    }
    EXPECT_EQ(server.requests("/app/").size(), 1u) << "the second showed the application";

    x.send_delete(*window);
    const auto status = second.wait(kExit);
    EXPECT_TRUE(exited_with(status, 0)) << describe(status);
    EXPECT_TRUE(first.process().running());
  }
  const auto closed = first.close(x);
  EXPECT_TRUE(exited_with(closed, 0)) << describe(closed);
}

// An earlier instance's processes that still have files of the store open
// (its engine finishing a write after the program was killed) hold the next
// start back until they are gone; one that does not go is named.
TEST(SingleInstance, AStartWaitsForProcessesThatStillHaveTheStoreOpen) {
  TestServer server;
  server.page("/app/", kLoadedPage);
  TempDir home;
  XConnection x;
  const auto data = home.path() / "data" / kDataDir;
  std::filesystem::create_directories(data);
  std::ofstream{data / "being-written"} << "x";
  auto hold_store = [&] {
    LaunchOptions options;
    options.args = {"-c", "exec 3<\"$1\"; exec sleep 600", "sh", (data / "being-written").string()};
    Process holder = Process::launch("/bin/sh", options);
    const auto fd = "/proc/" + std::to_string(holder.pid()) + "/fd/3";
    for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
      std::error_code ignored;
      if (std::filesystem::read_symlink(fd, ignored) == data / "being-written" && maps_library(holder.pid(), "libc"))
        break;
      std::this_thread::sleep_for(10ms);
    }
    return holder;
  };

  {
    Process holder = hold_store();
    App app{home};
    ASSERT_TRUE(app.window(x)) << describe(app.process().wait(0ms));
    // Well past the moment the engine comes once the window is drawn. Its
    // libraries may be loaded by then; it uses the store only once it runs.
    std::this_thread::sleep_for(2s);
    const auto started = children_of(app.process().pid());
    EXPECT_FALSE(std::any_of(started.begin(), started.end(), is_web_process))
        << "the engine ran while the store was held";
    EXPECT_FALSE(server.wait_report("loaded", 0ms));
    holder.signal(SIGKILL);
    holder.wait(kExit);
    EXPECT_TRUE(server.wait_report("loaded", kReport)) << "the application did not follow";
    const auto closed = app.close(x);
    EXPECT_TRUE(exited_with(closed, 0)) << describe(closed);
  }
  {
    Process holder = hold_store();
    App app{home, {}, true};
    const auto window = app.window(x);
    ASSERT_TRUE(window) << describe(app.process().wait(0ms));
    const std::string named = "is still in use by sleep (process " + std::to_string(holder.pid()) + ")";
    EXPECT_TRUE(app.process().wait_for_stderr(named, kReport)) << app.process().stderr_seen();
    const auto started = children_of(app.process().pid());
    EXPECT_FALSE(std::any_of(started.begin(), started.end(), is_web_process));
    EXPECT_FALSE(server.wait_report("loaded", 0ms));
    const auto closed = app.close(x);
    EXPECT_TRUE(exited_with(closed, 0)) << describe(closed);
  }
}

}  // namespace
