// What a person sees at start-up, watched from outside: the window is on
// screen before the web engine has started any process, its first frame is
// in the desktop's colour scheme, and the page follows; and the start-ups
// that cannot go on (no engine module, no context, no room for the context
// thread) end with a fatal report that says why.
#include <dirent.h>
#include <poll.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <sstream>

#include "harness.hpp"

namespace {

using namespace e2e;

// Watches the screen for top-level windows being mapped, from before the
// program starts, so that the moment one becomes viewable is not missed.
class MapWatch {
 public:
  MapWatch() {
    XSelectInput(x_.get(), DefaultRootWindow(x_.get()), SubstructureNotifyMask);
    XSync(x_.get(), False);
  }
  const XConnection& x() const { return x_; }

  // The first window of `pid` mapped before the deadline. With `freeze`, the
  // process is stopped (SIGSTOP) the moment any window is mapped, before
  // anything else, and left stopped when the window is its own: what it has
  // done by then can be looked at without a race. The caller continues it.
  std::optional<Window> wait_mapped(pid_t pid, std::chrono::milliseconds timeout, bool freeze = false) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      while (XPending(x_.get()) > 0) {
        XEvent event;
        XNextEvent(x_.get(), &event);
        if (event.type != MapNotify) continue;
        if (freeze) kill(pid, SIGSTOP);
        const auto pids = x_.cardinals(event.xmap.window, "_NET_WM_PID");
        if (!pids.empty() && static_cast<pid_t>(pids[0]) == pid) return event.xmap.window;
        if (freeze) kill(pid, SIGCONT);
      }
      pollfd fd{ConnectionNumber(x_.get()), POLLIN, 0};
      poll(&fd, 1, 5);
    }
    return std::nullopt;
  }

 private:
  XConnection x_;
};

// The colour at the middle of the window as the screen shows it, as 0xRRGGBB.
unsigned long centre_pixel(const XConnection& x, Window w) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(x.get(), w, &attributes) == 0) return 0;
  XImage* image = XGetImage(x.get(), w, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
  XDestroyImage(image);
  return pixel;
}

double lightness(unsigned long rgb) {
  return (((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / (3.0 * 255.0);
}

TEST(StartUp, WindowIsViewableBeforeTheWebEngineStartsAProcess) {
  TestServer server;
  server.page("/app/", R"js(<script>report("loaded", "yes");</script>)js");
  MapWatch watch;
  TempDir home;
  App app{home};
  const auto mapped = watch.wait_mapped(app.process().pid(), 30s, /*freeze=*/true);
  ASSERT_TRUE(mapped) << describe(app.process().wait(0ms));
  // Looked at as the window went on screen: no process of the engine. (Its
  // libraries may be loading beside the window by then.)
  const std::vector<std::string> at_map = children_of(app.process().pid());
  kill(app.process().pid(), SIGCONT);
  EXPECT_TRUE(watch.x().viewable(*mapped));
  for (const auto& name : at_map) EXPECT_FALSE(is_web_process(name)) << name << " ran before the window was viewable";

  // The engine follows, with its processes, and the page loads.
  ASSERT_TRUE(server.wait_report("loaded", 30s));
  const std::vector<std::string> after_load = children_of(app.process().pid());
  EXPECT_TRUE(maps_library(app.process().pid(), "libwebkit2gtk"));
  EXPECT_TRUE(std::any_of(after_load.begin(), after_load.end(), is_web_process))
      << "no web process of the program was found after the page loaded";
}

// The colours the middle of the window shows from the moment it is mapped
// until the page's own colour appears, each change once. The screen shows
// the root's black where nothing has been drawn yet.
constexpr unsigned long kPageColour = 0x00C800;

std::vector<unsigned long> colours_until_the_page(std::uint32_t portal_value) {
  TestServer server;
  server.page("/app/", R"js(<style>html { background: rgb(0, 200, 0); }</style>
    <script>report("loaded", "yes");</script>)js");
  Process portal = launch_portal(portal_value);
  EXPECT_TRUE(portal.wait_for_stdout("ready\n", 10s)) << portal.stdout_seen();
  MapWatch watch;
  TempDir home;
  App app{home};
  const auto mapped = watch.wait_mapped(app.process().pid(), 30s);
  EXPECT_TRUE(mapped) << describe(app.process().wait(0ms));
  std::vector<unsigned long> seen;
  if (!mapped) return seen;
  for (const auto deadline = Clock::now() + 30s; Clock::now() < deadline;) {
    const unsigned long colour = centre_pixel(watch.x(), *mapped);
    if (seen.empty() || seen.back() != colour) seen.push_back(colour);
    if (colour == kPageColour) break;
    std::this_thread::sleep_for(1ms);
  }
  return seen;
}

std::string shown(const std::vector<unsigned long>& colours) {
  std::ostringstream out;
  for (const auto c : colours) out << " #" << std::hex << std::setw(6) << std::setfill('0') << c;
  return out.str();
}

TEST(StartUp, FirstFrameFollowsTheDesktopsColourScheme) {
  // Dark: the window is drawn dark, and nothing light shows until the page
  // paints (no white flash when the web view arrives).
  const auto dark = colours_until_the_page(1);
  ASSERT_FALSE(dark.empty());
  EXPECT_EQ(dark.back(), kPageColour) << shown(dark);
  std::vector<unsigned long> drawn;
  std::copy_if(dark.begin(), dark.end(), std::back_inserter(drawn),
               [](unsigned long c) { return c != 0 && c != kPageColour; });
  EXPECT_FALSE(drawn.empty()) << "the page was the first thing drawn:" << shown(dark);
  for (const auto c : drawn) EXPECT_LT(lightness(c), 0.4) << "light in a dark session:" << shown(dark);

  // Light, the control: the same sampling sees the window drawn light first.
  const auto light = colours_until_the_page(2);
  const auto first = std::find_if(light.begin(), light.end(), [](unsigned long c) { return c != 0; });
  ASSERT_NE(first, light.end()) << shown(light);
  EXPECT_NE(*first, kPageColour) << "the page was the first thing drawn:" << shown(light);
  EXPECT_GT(lightness(*first), 0.7) << "first frame in a light session:" << shown(light);
}

// Without its web engine module, or when the module fails as it starts, the
// program stops, once its window has been shown, with a fatal report that
// says what went wrong.
TEST(StartUp, AWebEngineModuleThatCannotBeLoadedOrStartedIsAFatalStop) {
  struct Case {
    const char* why;
    const char* binary;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"missing",
       ORVANEL_NO_ENGINE_BINARY,
       {"\nFailed to setup app: cannot load the web engine: ",
        "missing/orvanel-webkit.so: cannot open shared object file: No such file or directory\n"}},
      {"throws at its start",
       ORVANEL_THROWING_ENGINE_BINARY,
       {"\nFailed to setup app: cannot start the web engine: the bridge could not be built\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    MapWatch watch;
    TempDir home;
    LaunchOptions options;
    options.env = private_home(home);
    options.capture_stderr = true;
    Process p = Process::launch(c.binary, options);
    EXPECT_TRUE(watch.wait_mapped(p.pid(), 30s)) << "the window was not shown first";
    const auto status = p.wait(30s);
    const std::string err = p.read_all_stderr(2s);
    EXPECT_TRUE(exited_with(status, 101)) << describe(status) << "\n" << err;
    EXPECT_NE(err.find("fatal error in thread `main` ("), std::string::npos) << err;
    for (const auto& text : c.says) EXPECT_NE(err.find(text), std::string::npos) << err;
  }
}

// Runs the program without a display under an address-space limit of `mib`
// MiB (prlimit execs it in place); gives the status and standard error.
std::pair<std::optional<int>, std::string> run_limited(const TempDir& home, long mib) {
  LaunchOptions options = without_display(home);
  options.args = {"--as=" + std::to_string(mib * 1024 * 1024), "--", ORVANEL_BINARY};
  options.capture_stderr = true;
  Process p = Process::launch("/usr/bin/prlimit", options);
  auto status = p.wait(kExit);
  return {status, p.read_all_stderr(2s)};
}

// An 8 MiB stack that cannot be had: an address-space limit just large
// enough to load the program and its libraries (whose start-up code needs
// memory of its own), searched for, leaves no room for the thread's stack.
TEST(StartUp, ContextThreadThatCannotBeCreatedIsFatalAtItsLocation) {
  TempDir home;
  // True once the dynamic loader has mapped every library (it exits with 127
  // when it cannot). Above that, start-up may still fail in other ways, by a
  // signal too, until there is room for the context thread's stack.
  const auto gets_to_run = [&](long mib) {
    const auto status = run_limited(home, mib).first;
    return status && !(WIFEXITED(*status) && WEXITSTATUS(*status) == 127);
  };
  long low = 64, high = 4096;  // MiB: too small to load anything / plenty
  ASSERT_FALSE(gets_to_run(low));
  ASSERT_TRUE(gets_to_run(high));
  while (high - low > 1) {
    const long mid = (low + high) / 2;
    (gets_to_run(mid) ? high : low) = mid;
  }
  const auto [status, err] = run_limited(home, high + 2);
  EXPECT_TRUE(exited_with(status, 101)) << describe(status) << "\n" << err;
  EXPECT_NE(err.find("\nunable to create thread with 8MiB stack: "), std::string::npos) << err;
  EXPECT_NE(err.find("src/lib:4:10"), std::string::npos) << err;
}

// The context thread reports its own failure, naming itself; the main thread
// adds one line and the shell never starts.
TEST(StartUp, ContextThatCannotBeBuiltEndsWithTheThreadsReportAndANotice) {
  TempDir home;
  XConnection x;
  LaunchOptions options;
  options.env = private_home(home);
  options.capture_stderr = true;
  Process app = Process::launch(ORVANEL_UNPARSABLE_ADDRESS_BINARY, options);
  const auto status = app.wait(15s);
  const std::string err = app.read_all_stderr(2s);
  EXPECT_TRUE(exited_with(status, 101)) << describe(status);
  EXPECT_TRUE(x.windows_of(app.pid()).empty());
  const auto header = err.find("`ctx-generate`");
  ASSERT_NE(header, std::string::npos) << err;
  EXPECT_EQ(err.find("`main`"), std::string::npos) << "only the context thread reports: " << err;
  // The notice is the last line, after the thread's report.
  const auto notice = err.rfind("the generated application context failed during its creation\n");
  ASSERT_NE(notice, std::string::npos) << err;
  EXPECT_GT(notice, header);
  EXPECT_EQ(notice + std::string{"the generated application context failed during its creation\n"}.size(), err.size());
}

}  // namespace
