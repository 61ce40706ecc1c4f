// The window when the engine's processes fail it: a crashed web process
// gives the recovery page (and, when that dies too, a message of GTK's), a
// hanging one a bar over the page, a killed network process is restarted
// by the engine without the page noticing, and a stopped one does not hold
// the close.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "accessibility.hpp"
#include "atspi_probe.hpp"
#include "harness.hpp"
#include "process_tree.hpp"

namespace {

using namespace e2e;
using nlohmann::json;

// Kills every process named `name` under the program, as the kernel's
// out-of-memory killer would; how many there were.
std::size_t kill_named(pid_t program, const std::string& name) {
  const auto found = testsupport::descendants_named(program, name);
  for (const pid_t pid : found) kill(pid, SIGKILL);
  return found.size();
}

std::size_t kill_web_processes(pid_t program) { return kill_named(program, "WebKitWebProces"); }

AccessibleMatch focused_button(const std::string& name) {
  return [name](const AccessibleInfo& a) { return a.role == "push button" && a.name == name && a.focused; };
}

// How much of the window shows each of `colours` (0xRRGGBB), as shares of its area.
std::vector<double> shares(const XConnection& x, Window w, const std::vector<unsigned long>& colours) {
  std::vector<double> out(colours.size(), 0.0);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(x.get(), w, &attributes) == 0) return out;
  XImage* image = XGetImage(x.get(), w, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  long samples = 0;
  for (int py = 0; py < attributes.height; py += 4) {
    for (int px = 0; px < attributes.width; px += 4) {
      ++samples;
      const unsigned long pixel = XGetPixel(image, px, py) & 0xFFFFFF;
      for (std::size_t i = 0; i < colours.size(); ++i) out[i] += pixel == colours[i];
    }
  }
  XDestroyImage(image);
  for (auto& share : out) share /= static_cast<double>(samples);
  return out;
}

constexpr unsigned long kApplicationColour = 0xC81E1E;  // the test page's background
// The recovery page's background and button, light and dark.
constexpr unsigned long kRecoveryLight = 0xF6F6F3, kRecoveryLightButton = 0x2D5BC9;
constexpr unsigned long kRecoveryDark = 0x1D1E21, kRecoveryDarkButton = 0x8FB2FF;

// Waits until the window shows the recovery page where the page was: its
// background over most of it, its button, nothing left of the frozen page.
bool recovery_page_shown(const XConnection& x, Window w) {
  const auto deadline = Clock::now() + 30s;
  do {
    const auto s =
        shares(x, w, {kApplicationColour, kRecoveryLight, kRecoveryLightButton, kRecoveryDark, kRecoveryDarkButton});
    const bool light = s[1] > 0.8 && s[2] > 0.0005;
    const bool dark = s[3] > 0.8 && s[4] > 0.0005;
    if (s[0] == 0.0 && (light || dark)) return true;
    std::this_thread::sleep_for(200ms);
  } while (Clock::now() < deadline);
  return false;
}

// Waits until the window shows the test page.
bool application_shown(const XConnection& x, Window w) {
  const auto deadline = Clock::now() + 30s;
  do {
    if (shares(x, w, {kApplicationColour})[0] > 0.8) return true;
    std::this_thread::sleep_for(200ms);
  } while (Clock::now() < deadline);
  return false;
}

// The recovery page loads nothing and so reports nothing: the screen shows it.
TEST(Recovery, ACrashShowsTheRecoveryPageAndOnlyEnterBringsTheApplicationBack) {
  const auto serve = [](TestServer& s) {
    s.page("/app/", R"(<style>body { background: rgb(200, 30, 30); }</style>
      <script>report("loaded", performance.getEntriesByType("navigation")[0].type);</script>)");
  };
  std::optional<TestServer> server{std::in_place};
  serve(*server);
  TempDir home;
  XConnection x;
  const AccessibleTree accessibility;
  App app{home};
  ASSERT_EQ(server->wait_report("loaded", kReport), "navigate") << describe(app.process().wait(0ms));
  const pid_t pid = app.process().pid();
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  ASSERT_TRUE(application_shown(x, *window));

  ASSERT_GT(kill_web_processes(pid), 0u);
  ASSERT_TRUE(recovery_page_shown(x, *window)) << "the frozen page stayed";
  // Nothing is asked of the application until the user says so.
  const std::size_t loads = server->requests("/app/").size();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(server->requests("/app/").size(), loads) << "reloaded by itself";
  // "Reload" has the keyboard focus.
  focus_window(x, *window);
  press_keys(x, {}, XK_Return);
  EXPECT_EQ(server->wait_report("loaded", kReport), "navigate") << "loaded afresh, as at start";
  EXPECT_EQ(server->requests("/app/").size(), loads + 1);
  ASSERT_TRUE(application_shown(x, *window));

  // "Reload" while the application's server is down gives the offline page,
  // which tries again by itself: the application arrives once the server is
  // back, with no other key.
  ASSERT_GT(kill_web_processes(pid), 0u);
  ASSERT_TRUE(recovery_page_shown(x, *window));
  server.reset();
  focus_window(x, *window);
  press_keys(x, {}, XK_Return);
  // The offline page takes the recovery page's place, the keyboard on its
  // "Try again" as it was on "Reload".
  const auto offline =
      probe_tree(pid, [](const AccessibleList& t) { return holds(t, "push button", "Try again", true); }, kReport);
  EXPECT_TRUE(holds(offline, "push button", "Try again", true)) << dump(offline);
  server.emplace();
  serve(*server);
  EXPECT_TRUE(server->wait_report("loaded", kReport)) << "no retry: the failed Reload gave no offline page";
  ASSERT_TRUE(application_shown(x, *window));

  // Again, and the recovery page's own process dies too: a native message
  // instead of another try.
  ASSERT_GT(kill_web_processes(pid), 0u);
  ASSERT_TRUE(recovery_page_shown(x, *window));
  ASSERT_GT(kill_web_processes(pid), 0u);
  const auto message = accessibility.wait_for(
      pid, [](const AccessibleInfo& a) { return a.role == "alert" && a.name == "Orvanel"; }, 20s);
  ASSERT_TRUE(message) << describe(accessibility.snapshot(pid));
  EXPECT_NE(message->description.find("stopped unexpectedly"), std::string::npos) << message->description;
  EXPECT_TRUE(accessibility.wait_for(
      pid,
      [](const AccessibleInfo& a) {
        return a.name == "The process that shows the page crashed or was stopped by the system.";
      },
      1s))
      << "the reason: " << describe(accessibility.snapshot(pid));
  ASSERT_TRUE(accessibility.wait_for(pid, focused_button("Reload"), 5s)) << describe(accessibility.snapshot(pid));
  const std::size_t before_message = server->requests("/app/").size();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(server->requests("/app/").size(), before_message) << "no loop";
  EXPECT_TRUE(testsupport::descendants_named(pid, "WebKitWebProces").empty()) << "nothing is tried meanwhile";
  focus_window(x, *window);
  press_keys(x, {}, XK_Return);
  EXPECT_EQ(server->wait_report("loaded", kReport), "navigate");
  EXPECT_TRUE(accessibility.wait_gone(
      pid, [](const AccessibleInfo& a) { return a.role == "alert"; }, 10s))
      << "the message is gone";

  const auto status = app.close(x);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

// The overlay that holds the bar is not something the page can tell: its
// size and its input are the same before the bar, and after it.
TEST(Recovery, APageThatHangsGetsABarOverItAndItsReloadBringsTheApplicationBack) {
  TestServer server;
  server.page("/app/", R"(<script>
    document.addEventListener("mousedown", (e) => report("pressed", { x: e.clientX, y: e.clientY }));
    document.addEventListener("keydown", (e) => { if (e.key === "h") for (;;) {} });
    report("ready", { width: innerWidth, height: innerHeight });
  </script>)");
  TempDir home;
  XConnection x;
  const AccessibleTree accessibility;
  App app{home};
  const auto ready = server.wait_report("ready", kReport);
  ASSERT_TRUE(ready) << describe(app.process().wait(0ms));
  EXPECT_EQ(json::parse(*ready), (json{{"width", 1440}, {"height", 900}}));
  const pid_t pid = app.process().pid();
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  const auto [wx, wy] = window_origin_on_screen(x, *window);
  const auto press_top_corner = [&] {
    click_button(x, wx + 5, wy + 5, 1);
    return server.wait_report("pressed", 10s);
  };
  EXPECT_EQ(press_top_corner(), json({{"x", 5}, {"y", 5}}).dump()) << "where the bar would go";

  focus_window(x, *window);
  const auto hung = Clock::now();
  press_keys(x, {}, XK_h);
  const auto bar = accessibility.wait_for(
      pid,
      [](const AccessibleInfo& a) {
        return a.role == "info bar" && a.name == "The page is not responding." && a.showing;
      },
      60s);
  ASSERT_TRUE(bar) << describe(accessibility.snapshot(pid));
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hung);
  std::cout << "[ hang     ] the bar came " << waited.count() << " ms after the page stopped" << std::endl;
  EXPECT_GE(waited, 10s) << "the engine's own timeout and then ten seconds";
  // The keys go to "Wait", which does no harm; Tab and Enter choose "Reload".
  ASSERT_TRUE(accessibility.wait_for(pid, focused_button("Wait"), 5s)) << describe(accessibility.snapshot(pid));
  const std::size_t loads = server.requests("/app/").size();
  press_keys(x, {}, XK_Tab);
  press_keys(x, {}, XK_Return);

  ASSERT_EQ(server.wait_report("ready", kReport), *ready) << "the application did not come back at the same size";
  EXPECT_EQ(server.requests("/app/").size(), loads + 1);
  EXPECT_TRUE(accessibility.wait_gone(
      pid, [](const AccessibleInfo& a) { return a.role == "info bar" && a.showing; }, 10s))
      << "the bar went";
  EXPECT_EQ(press_top_corner(), json({{"x", 5}, {"y", 5}}).dump()) << "nothing left over the page";

  // Closing the window while the page hangs ends the program at once: within
  // its own limits (a second for the page's answer, two for the engine's
  // stores), with room for a busy machine, never waiting for the page.
  focus_window(x, *window);
  press_keys(x, {}, XK_h);
  std::this_thread::sleep_for(4s);
  x.send_delete(*window);
  const auto status = app.process().wait(10s);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

// The close gives the network process a moment to close the stores and
// end; one that does not answer (stopped here) does not hold the close.
TEST(Recovery, ANetworkProcessThatDoesNotAnswerDoesNotHoldTheClose) {
  TestServer server;
  server.page("/app/", R"(<script>report("ready", "yes");</script>)");
  TempDir home;
  XConnection x;
  App app{home};
  ASSERT_TRUE(server.wait_report("ready", kReport)) << describe(app.process().wait(0ms));
  const auto network = testsupport::descendants_named(app.process().pid(), "WebKitNetworkPr");
  ASSERT_EQ(network.size(), 1u);
  kill(network.front(), SIGSTOP);
  const auto status = app.close(x, kExit);
  kill(network.front(), SIGKILL);
  EXPECT_TRUE(exited_with(status, 0)) << describe(status);
}

TEST(Recovery, AKilledNetworkProcessIsRestartedAndThePagesRequestsGoOnWithTheirCookies) {
  TestServer server;
  server.page("/app/", R"(<script>
    document.cookie = "session=kept; max-age=3600; path=/";
    let n = 0;
    setInterval(() => report("tick", String(++n)), 250);
  </script>)");
  TempDir home;
  App app{home};
  ASSERT_TRUE(server.wait_report("tick", kReport)) << describe(app.process().wait(0ms));
  const std::size_t before = server.requests("/report/tick").size();
  ASSERT_GT(kill_named(app.process().pid(), "WebKitNetworkPr"), 0u);

  const auto deadline = Clock::now() + 20s;
  std::optional<HttpExchange> after;
  while (!after && Clock::now() < deadline) {
    const auto ticks = server.requests("/report/tick");
    if (ticks.size() > before + 2) after = ticks.back();
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(after) << "no request after the network process went";
  EXPECT_EQ(after->headers["cookie"], "session=kept");
  EXPECT_TRUE(app.process().running());
}

}  // namespace
