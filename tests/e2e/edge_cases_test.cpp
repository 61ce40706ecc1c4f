// Corners of the window and the web view that only the running program shows:
// what pages are refused, keys the host must leave alone, a scaled display.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <nlohmann/json.hpp>

#include "harness.hpp"

namespace {

using namespace e2e;

// Camera requests are left out: without a capture device under Xvfb the
// engine refuses them before any permission is asked for.
TEST(EdgeCases, PermissionRequestsAreDeniedAndTheAssetSchemeLoadsNothing) {
  TestServer server;
  server.page("/app/", R"(<script>
    const settle = (p) => p.then((v) => String(v), (e) => "error " + (e && e.name));
    Promise.all([
      new Promise((done) => navigator.geolocation.getCurrentPosition(
          () => done("position"), (e) => done("code " + e.code), { timeout: 20000 })),
      settle(Notification.requestPermission()),
      settle(fetch("asset://localhost/%2Fetc%2Fhostname").then((r) => "status " + r.status)),
    ]).then(([geo, notification, asset]) => report("answers", { geo, notification, asset }));
  </script>)");
  TempDir home;
  App app{home};
  const auto answers = server.wait_report("answers", kReport);
  ASSERT_TRUE(answers) << describe(app.process().wait(0ms));
  const auto json = nlohmann::json::parse(*answers);
  EXPECT_EQ(json["geo"], "code 1") << "PERMISSION_DENIED: " << *answers;
  EXPECT_EQ(json["notification"], "denied") << *answers;
  EXPECT_EQ(json["asset"], "error TypeError") << "the load fails inside the engine: " << *answers;
}

void key(const XConnection& x, KeySym sym, bool down) {
  XTestFakeKeyEvent(x.get(), XKeysymToKeycode(x.get(), sym), down ? True : False, CurrentTime);
  XSync(x.get(), False);
  std::this_thread::sleep_for(40ms);
}

// Presses the modifiers, taps `sym` (or turns the wheel up when it is 0), and lets go.
void chord(const XConnection& x, std::initializer_list<KeySym> modifiers, KeySym sym) {
  for (KeySym m : modifiers) key(x, m, true);
  if (sym != 0) {
    key(x, sym, true);
    key(x, sym, false);
  } else {
    XTestFakeButtonEvent(x.get(), 4, True, CurrentTime);
    XTestFakeButtonEvent(x.get(), 4, False, CurrentTime);
    XSync(x.get(), False);
    std::this_thread::sleep_for(40ms);
  }
  for (auto m = std::rbegin(modifiers); m != std::rend(modifiers); ++m) key(x, *m, false);
  std::this_thread::sleep_for(150ms);
}

TEST(EdgeCases, ZoomKeysAndWheelChangeNothing) {
  TestServer server;
  // The page proves the keys reached it, then says how large it still is.
  server.page("/app/", R"(<div style="position:fixed;inset:0"></div><script>
    const seen = [];
    document.addEventListener("keydown", (e) => {
      if (e.ctrlKey && e.key !== "Control" && e.key !== "Shift") seen.push(e.key);
      else if (e.key === "x") report("after", { ...geometry(), seen });
    });
    document.addEventListener("wheel", (e) => { if (e.ctrlKey) seen.push("wheel"); });
    const geometry = () => ({ ratio: devicePixelRatio, width: innerWidth, height: innerHeight,
                              scale: visualViewport.scale });
    report("before", geometry());
  </script>)");
  TempDir home;
  XConnection x;
  App app{home};
  const auto before = server.wait_report("before", kReport);
  ASSERT_TRUE(before) << describe(app.process().wait(0ms));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  std::this_thread::sleep_for(300ms);
  const auto [wx, wy] = window_origin_on_screen(x, *window);
  click_button(x, wx + 300, wy + 300, 1);  // the view takes the keyboard focus
  XSetInputFocus(x.get(), *window, RevertToParent, CurrentTime);
  XSync(x.get(), False);
  std::this_thread::sleep_for(200ms);

  chord(x, {XK_Control_L}, XK_KP_Add);
  chord(x, {XK_Control_L}, XK_equal);
  chord(x, {XK_Control_L, XK_Shift_L}, XK_equal);
  chord(x, {XK_Control_L}, 0);
  chord(x, {}, XK_x);

  const auto after = server.wait_report("after", 10s);
  ASSERT_TRUE(after) << "the page never saw the keys";
  auto seen = nlohmann::json::parse(*after);
  EXPECT_EQ(seen["seen"], nlohmann::json::parse(R"(["+", "=", "+", "wheel"])")) << *after;
  seen.erase("seen");
  EXPECT_EQ(seen, nlohmann::json::parse(*before)) << "the page was zoomed: " << *after;
}

// Xvfb's 1920x1080 screen is a 960x540 logical work area at scale 2, smaller
// than the 1440x900 window: the frame doubles and sits off the screen's
// top-left corner by half the excess.
TEST(EdgeCases, ScaleTwoDoublesTheFrameAndCentresItOnASmallerWorkArea) {
  TestServer server;
  server.page("/app/", R"(<script>report("size", { width: innerWidth, height: innerHeight });</script>)");
  TempDir home;
  XConnection x;
  App app{home, {{"GDK_SCALE", "2"}}};
  const auto window = app.window(x);
  ASSERT_TRUE(window) << describe(app.process().wait(0ms));
  const auto size = server.wait_report("size", kReport);
  ASSERT_TRUE(size);
  EXPECT_EQ(nlohmann::json::parse(*size), nlohmann::json::parse(R"({"width": 1440, "height": 900})"));

  XWindowAttributes attributes{};
  auto origin = window_origin_on_screen(x, *window);
  const auto deadline = Clock::now() + 5s;
  while (origin.first != -480 && Clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
    origin = window_origin_on_screen(x, *window);
  }
  ASSERT_TRUE(XGetWindowAttributes(x.get(), *window, &attributes));
  EXPECT_EQ(attributes.width, 2880);
  EXPECT_EQ(attributes.height, 1800);
  EXPECT_EQ(origin, (std::pair{-480, -360}));

  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x.get(), *window, &hints, &supplied));
  ASSERT_TRUE(hints.flags & PMinSize);
  EXPECT_EQ(hints.min_width, 780);
  EXPECT_EQ(hints.min_height, 1300);
}

// Without a window manager the test resizes the frame as a border drag ends up doing.
TEST(EdgeCases, ResizedWindowStaysFilledByTheView) {
  TestServer server;
  server.page("/app/", R"(<script>
    const size = () => innerWidth + "x" + innerHeight;
    report("size", size());
    addEventListener("resize", () => report("size", size()));
  </script>)");
  TempDir home;
  XConnection x;
  App app{home};
  ASSERT_EQ(server.wait_report("size", kReport), "1440x900") << describe(app.process().wait(0ms));
  const auto window = app.window(x);
  ASSERT_TRUE(window);
  for (const auto& [width, height] : {std::pair{800u, 700u}, std::pair{1200u, 1000u}}) {
    XResizeWindow(x.get(), *window, width, height);
    XSync(x.get(), False);
    const std::string expected = std::to_string(width) + "x" + std::to_string(height);
    std::optional<std::string> got;
    // Intermediate sizes may be reported on the way; the last one is the frame's.
    const auto deadline = Clock::now() + 10s;
    while (got != expected && Clock::now() < deadline)
      got = server.wait_report("size", 500ms).value_or(got.value_or(""));
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
