#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/webview/drag_drop.hpp"
#include "shell/webview/script_queue.hpp"
#include "shell/webview/side_buttons.hpp"
#include "shell/webview/view_setup.hpp"
#include "shell/webview/web_context.hpp"

namespace orvanel::shell::webview {
namespace {

using Kind = FileDropEvent::Kind;
using State = DragTracker::State;

// Drives a tracker into `state`, with paths stored when asked.
DragTracker tracker_in(State state) {
  DragTracker t;
  if (state == State::Idle) return t;
  (void)t.data_received({"/a"});
  if (state == State::LeavePending) {
    EXPECT_TRUE(t.leave());
  }
  EXPECT_EQ(t.state(), state);
  return t;
}

TEST(DragTracker, FollowsTheStateTable) {
  // idle
  {
    SCOPED_TRACE("idle + data: Enter at the stored position, paths kept, hovering");
    DragTracker t;
    EXPECT_FALSE(t.motion(12, -7).has_value());  // idle + motion: stored, nothing sent
    EXPECT_EQ(t.state(), State::Idle);
    const auto enter = t.data_received({"/x", "/y z"});
    EXPECT_EQ(enter.kind, Kind::Enter);
    EXPECT_EQ(enter.paths, (std::vector<std::string>{"/x", "/y z"}));
    EXPECT_EQ(enter.x, 12);
    EXPECT_EQ(enter.y, -7);
    EXPECT_EQ(t.state(), State::Hovering);
  }
  {
    SCOPED_TRACE("idle + leave: nothing scheduled");
    DragTracker t;
    EXPECT_FALSE(t.leave());
    EXPECT_EQ(t.state(), State::Idle);
  }
  {
    SCOPED_TRACE("idle + drop: not ours");
    DragTracker t;
    EXPECT_FALSE(t.drop(1, 1).proceed);
    EXPECT_EQ(t.state(), State::Idle);
  }
  // hovering
  {
    SCOPED_TRACE("hovering + data: Enter again, paths replaced");
    auto t = tracker_in(State::Hovering);
    const auto enter = t.data_received({"/b"});
    EXPECT_EQ(enter.kind, Kind::Enter);
    EXPECT_EQ(t.paths(), (std::vector<std::string>{"/b"}));
    EXPECT_EQ(t.state(), State::Hovering);
  }
  {
    SCOPED_TRACE("hovering + motion: Over at the motion's position");
    auto t = tracker_in(State::Hovering);
    const auto over = t.motion(30, 40);
    ASSERT_TRUE(over.has_value());
    EXPECT_EQ(over->kind, Kind::Over);
    EXPECT_EQ(over->x, 30);
    EXPECT_EQ(over->y, 40);
    EXPECT_EQ(t.state(), State::Hovering);
  }
  {
    SCOPED_TRACE("hovering + leave: idle callback scheduled, leave pending");
    auto t = tracker_in(State::Hovering);
    EXPECT_TRUE(t.leave());
    EXPECT_EQ(t.state(), State::LeavePending);
  }
  {
    SCOPED_TRACE("hovering + drop without a leave first: not ours");
    auto t = tracker_in(State::Hovering);
    EXPECT_FALSE(t.drop(5, 5).proceed);
    EXPECT_EQ(t.state(), State::Hovering);
  }
  // leave pending
  {
    SCOPED_TRACE("leave pending + motion: stored, nothing sent");
    auto t = tracker_in(State::LeavePending);
    EXPECT_FALSE(t.motion(3, 4).has_value());
    EXPECT_EQ(t.state(), State::LeavePending);
    const auto enter = t.data_received({"/c"});  // the stored position shows up in the next Enter
    EXPECT_EQ(enter.x, 3);
    EXPECT_EQ(enter.y, 4);
  }
  {
    SCOPED_TRACE("leave pending + drop with paths: Drop with the paths, idle, pending leave cancelled");
    auto t = tracker_in(State::LeavePending);
    const auto answer = t.drop(50, 60);
    ASSERT_TRUE(answer.proceed);
    EXPECT_EQ(answer.event.kind, Kind::Drop);
    EXPECT_EQ(answer.event.paths, (std::vector<std::string>{"/a"}));
    EXPECT_EQ(answer.event.x, 50);
    EXPECT_EQ(answer.event.y, 60);
    EXPECT_EQ(t.state(), State::Idle);
    EXPECT_FALSE(t.idle_callback().has_value());
    EXPECT_FALSE(t.drop(50, 60).proceed);  // the paths were taken
  }
  {
    SCOPED_TRACE("leave pending + data: Enter, hovering, the idle callback then does nothing");
    auto t = tracker_in(State::LeavePending);
    EXPECT_EQ(t.data_received({"/d"}).kind, Kind::Enter);
    EXPECT_EQ(t.state(), State::Hovering);
    EXPECT_FALSE(t.idle_callback().has_value());
    EXPECT_EQ(t.state(), State::Hovering);
  }
  {
    SCOPED_TRACE("leave pending + idle callback: exactly one Leave, idle");
    auto t = tracker_in(State::LeavePending);
    const auto leave = t.idle_callback();
    ASSERT_TRUE(leave.has_value());
    EXPECT_EQ(leave->kind, Kind::Leave);
    EXPECT_EQ(t.state(), State::Idle);
    EXPECT_FALSE(t.idle_callback().has_value());
  }
}

TEST(DragTracker, DropOnlyWithStoredPaths) {
  // A leave pending whose paths were taken by an earlier drop cannot drop again.
  auto t = tracker_in(State::LeavePending);
  ASSERT_TRUE(t.drop(0, 0).proceed);
  (void)t.motion(1, 1);
  EXPECT_FALSE(t.leave());
  EXPECT_FALSE(t.drop(0, 0).proceed);
}

TEST(DropPaths, StripFileSchemeAndPercentDecode) {
  const std::vector<std::string> uris{
      "file:///home/u/a%20b.txt",       // encoded space
      "file:///tmp/caf%C3%A9",          // UTF-8
      "file:///tmp/bad%FF",             // invalid UTF-8 replaced
      "/already/a/path",                // no scheme to strip
      "file://host/share/x",            // host kept in front of the path
  };
  const std::vector<std::string> expected{"/home/u/a b.txt", "/tmp/caf\xC3\xA9", "/tmp/bad\xEF\xBF\xBD",
                                          "/already/a/path", "host/share/x"};
  EXPECT_EQ(uris_to_paths(uris), expected);
}

TEST(DropPaths, OnlyListsOfFileUrisAreFileDrags) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"file:///home/u/a.txt"}, true},
      {{"file:///a", "file:///b%20c"}, true},
      {{}, false},
      {{"https://example.com/page"}, false},                   // a link
      {{"http://127.0.0.1:47800/app/"}, false},
      {{"file:///a", "https://example.com/"}, false},          // not all of them files
      {{"about:blank"}, false},
      {{"/already/a/path"}, false},
      {{"FILE:///a"}, false},
  };
  for (const auto& [uris, files] : cases) {
    EXPECT_EQ(carries_files(uris), files) << (uris.empty() ? "(none)" : uris.front());
  }
}

SideButtonEvent side(bool press, unsigned button) {
  SideButtonEvent e;
  e.press = press;
  e.button = button;
  return e;
}

TEST(SideButtons, PressAndReleaseTrackHeldButtons) {
  SideButtons held;
  held = apply_side_button(held, side(true, 8));
  EXPECT_TRUE(held.back);
  held = apply_side_button(held, side(true, 9));
  EXPECT_TRUE(held.forward);
  held = apply_side_button(held, side(false, 8));
  EXPECT_FALSE(held.back);
  EXPECT_TRUE(held.forward);
  held = apply_side_button(held, side(true, 3));  // not a side button: no change
  EXPECT_FALSE(held.back);
  EXPECT_TRUE(held.forward);
  EXPECT_TRUE(is_side_button(8));
  EXPECT_TRUE(is_side_button(9));
  EXPECT_FALSE(is_side_button(1));
  EXPECT_FALSE(is_side_button(10));
}

TEST(SideButtons, CoordinatesBecomeClampedIntegers) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    double in;
    std::int32_t out;
  } cases[] = {{12.9, 12}, {-3.7, -3}, {0.0, 0}, {std::nan(""), 0}, {1e12, kMax}, {-1e12, kMin},
               {std::numeric_limits<double>::infinity(), kMax}, {-std::numeric_limits<double>::infinity(), kMin}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(coordinate_to_i32(c.in), c.out);
  }
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SideButtons, ScriptCarriesTheEventFields) {
  SideButtonEvent press{true, 8, 120.6, 45.2, {}, std::nullopt};
  press.modifiers.primary = true;
  press.modifiers.control = true;
  press.modifiers.super = true;
  const auto down = side_button_script(press, apply_side_button({}, press));
  for (const char* part :
       {"document.elementFromPoint(120, 45)", "new MouseEvent('mousedown'", "view: window", "button: 3,",
        "buttons: 9,", "x: 120, clientX: 120, layerX: 120, pageX: 120", "y: 45, clientY: 45, layerY: 45, pageY: 45",
        "screenX: window.screenX + 120", "screenY: window.screenY + 45", "detail: 1,", "ctrlKey: true",
        "metaKey: true", "shiftKey: false", "altKey: false", "bubbles: true", "cancelable: true", "composed: true",
        "cancelBubble: false", "target.dispatchEvent(event)"}) {
    EXPECT_TRUE(contains(down, part)) << part << "\n" << down;
  }
  EXPECT_FALSE(contains(down, "history")) << "a press never steps through history";

  SideButtonEvent release{false, 9, -4, 7, {}, std::nullopt};
  release.modifiers.secondary = true;
  release.modifiers.middle = true;
  release.modifiers.shift = true;
  release.modifiers.alt = true;
  const auto up = side_button_script(release, SideButtons{true, false});  // back still held, forward released
  for (const char* part : {"new MouseEvent('mouseup'", "button: 4,", "buttons: 14,", "elementFromPoint(-4, 7)",
                           "shiftKey: true", "altKey: true", "if (!event.defaultPrevented)",
                           "window.history.forward()"}) {
    EXPECT_TRUE(contains(up, part)) << part << "\n" << up;
  }
  SideButtonEvent back_up{false, 8, 1, 1, {}, 2};
  const auto back = side_button_script(back_up, {});
  EXPECT_TRUE(contains(back, "window.history.back()"));
  EXPECT_TRUE(contains(back, "buttons: 0,"));
  EXPECT_TRUE(contains(back, "detail: 2,"));
}

TEST(ScriptQueue, HoldsScriptsUntilTheFirstCommit) {
  ScriptQueue q;
  EXPECT_FALSE(q.submit("a").has_value());
  EXPECT_FALSE(q.submit("b").has_value());
  EXPECT_EQ(q.commit(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(q.submit("c"), std::optional<std::string>{"c"});
  EXPECT_TRUE(q.commit().empty()) << "later commits release nothing";
  EXPECT_EQ(q.submit("d"), std::optional<std::string>{"d"});
}

TEST(ViewSetup, MessageShimComesFirstThenBridgeScriptsInOrder) {
  const std::vector<InitScript> bridge{{"one", true}, {"two", false}};
  const auto scripts = initialization_scripts(bridge);
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].source,
            "Object.defineProperty(window, 'ipc', { value: Object.freeze({ postMessage: function(x) { "
            "window.webkit.messageHandlers['ipc'].postMessage(x) } }) })");
  EXPECT_TRUE(scripts[0].top_frame_only);
  EXPECT_EQ(scripts[1], bridge[0]);
  EXPECT_EQ(scripts[2], bridge[1]);
}

TEST(ViewSetup, AutomationOnlyForExactlyTrue) {
  EXPECT_TRUE(automation_requested("true"));
  for (const char* value : {"TRUE", "True", "1", "yes", "true ", "", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(value ? value : "(unset)");
    EXPECT_FALSE(automation_requested(value));
  }
}

TEST(WebContext, SchemesAreRegisteredOncePerSharedContextAndAlwaysOnAnOwnOne) {
  std::set<std::string> registered;
  EXPECT_TRUE(claim_scheme(registered, "shell", false)) << "first view on the shared context";
  EXPECT_TRUE(claim_scheme(registered, "ipc", false));
  EXPECT_FALSE(claim_scheme(registered, "shell", false)) << "a later view reuses the first registration";
  EXPECT_EQ(registered, (std::set<std::string>{"ipc", "shell"}));
  EXPECT_TRUE(claim_scheme(registered, "shell", true)) << "an incognito view has a context of its own";
  EXPECT_TRUE(claim_scheme(registered, "other", true));
  EXPECT_EQ(registered, (std::set<std::string>{"ipc", "shell"})) << "its registrations are not the shared context's";
}

}  // namespace
}  // namespace orvanel::shell::webview
