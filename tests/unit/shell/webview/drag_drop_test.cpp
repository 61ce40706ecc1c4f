#include "shell/webview/drag_drop.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvanel::shell::webview {
namespace {

using Kind = FileDropEvent::Kind;
using State = DragTracker::State;
using Taken = DragTracker::ListAnswer::Taken;

constexpr DragFacts kNoList{};
constexpr DragFacts kListToCome{.offers_uri_list = true};

// Drives a tracker into `state`, with paths stored when asked.
DragTracker tracker_in(State state) {
  // States are reached through the public calls alone: Idle needs none, Hovering needs data, and
  // LeavePending needs data and then a leave. Another state, such as AwaitingData, is not produced
  // here and would fail the state check at the end.
  DragTracker t;
  if (state == State::Idle) return t;
  (void)t.data_received({"/a"});
  // The true result is the caller's signal to schedule an idle callback; the tracker itself starts
  // none.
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
    // data_received takes no coordinates, so 12 and -7 can only come from the motion before it.
    // That is why a motion is stored even while idle.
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
    // False tells the caller to schedule no callback: with no Enter sent, there is no hover to end
    // with a Leave.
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
    // The "/a" that tracker_in stored is gone: a second list replaces the first and is not
    // appended to it.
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
    // With data stored, the drop is still refused until a leave has moved the tracker to
    // LeavePending. The refusal also leaves the state alone, so the hover goes on.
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
    // The event joins two sources: the path "/a" was stored by tracker_in, and the position 50, 60
    // comes from the drop itself, not from an earlier motion.
    const auto answer = t.drop(50, 60);
    ASSERT_TRUE(answer.proceed);
    EXPECT_EQ(answer.event.kind, Kind::Drop);
    EXPECT_EQ(answer.event.paths, (std::vector<std::string>{"/a"}));
    EXPECT_EQ(answer.event.x, 50);
    EXPECT_EQ(answer.event.y, 60);
    EXPECT_EQ(t.state(), State::Idle);
    // The callback scheduled by the leave may still run after the drop. It must find nothing to
    // do, or a Leave would follow the Drop.
    EXPECT_FALSE(t.idle_callback().has_value());
    EXPECT_FALSE(t.drop(50, 60).proceed);  // the paths were taken
  }
  {
    SCOPED_TRACE("leave pending + data: Enter, hovering, the idle callback then does nothing");
    auto t = tracker_in(State::LeavePending);
    EXPECT_EQ(t.data_received({"/d"}).kind, Kind::Enter);
    EXPECT_EQ(t.state(), State::Hovering);
    // The callback belongs to the earlier leave, which the new data has overtaken. A Leave sent
    // now would end the hover that has just begun.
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
    // The first callback put the tracker back to idle, so another one has no pending leave to
    // report.
    EXPECT_FALSE(t.idle_callback().has_value());
  }
}

// A drop that comes before the drag's URI list is held until the list says
// what the drag is: files (among anything else) are the window's, as if the
// list had come first; anything else ends the drop as a failure, since the
// engine could not have dropped data it never received either.
TEST(DragTracker, ADropBeforeTheDataWaitsForIt) {
  {
    SCOPED_TRACE("a URI list with a file: Enter and Drop at the drop's position, idle");
    DragTracker t;
    EXPECT_FALSE(t.drop(8, 9, kNoList).await_data) << "a drag without a URI list cannot carry files";
    const auto answer = t.drop(8, 9, kListToCome);
    EXPECT_TRUE(answer.await_data);
    EXPECT_FALSE(answer.proceed);
    EXPECT_EQ(t.state(), State::AwaitingData);
    EXPECT_FALSE(t.leave()) << "a leave does not end a held drop";
    (void)t.motion(1, 1);
    EXPECT_FALSE(t.idle_callback().has_value());
    const auto held = t.held_drop_data({"https://example.com/", "file:///tmp/a%20b"});
    EXPECT_TRUE(held.files);
    ASSERT_EQ(held.events.size(), 2u);
    const std::vector<std::string> paths{"https://example.com/", "/tmp/a b"};
    EXPECT_EQ(held.events[0].kind, Kind::Enter);
    EXPECT_EQ(held.events[0].paths, paths);
    EXPECT_EQ(held.events[1].kind, Kind::Drop);
    EXPECT_EQ(held.events[1].paths, paths);
    EXPECT_EQ(held.events[1].x, 8);
    EXPECT_EQ(held.events[1].y, 9);
    EXPECT_EQ(t.state(), State::Idle);
    EXPECT_FALSE(t.held_drop_data({"file:///again"}).files) << "a second list is no drop";
  }
  {
    SCOPED_TRACE("a URI list without files: nothing sent, the drop fails, idle");
    DragTracker t;
    ASSERT_TRUE(t.drop(1, 2, kListToCome).await_data);
    const auto held = t.held_drop_data({"https://example.com/"});
    EXPECT_FALSE(held.files);
    EXPECT_TRUE(held.events.empty());
    EXPECT_EQ(t.state(), State::Idle);
  }
  {
    SCOPED_TRACE("a drop after the data is not held");
    auto t = tracker_in(State::Hovering);
    EXPECT_FALSE(t.drop(5, 5, kListToCome).await_data);
    t = tracker_in(State::LeavePending);
    EXPECT_TRUE(t.drop(5, 5, kListToCome).proceed);
  }
}

// Only a drag that offers a URI list which has not come yet may turn out to
// carry files: its drop is held; any other drop is decided at once.
TEST(DragTracker, OnlyADragWhoseListIsToComeHoldsItsDrop) {
  const struct {
    const char* why;
    DragFacts drag;
    bool held;
  } cases[] = {
      {"no URI list among its targets", kNoList, false},
      {"a URI list still to come", kListToCome, true},
      {"its list came without files (a link)", {.offers_uri_list = true, .list_came = true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    DragTracker t;
    const auto answer = t.drop(4, 2, c.drag);
    EXPECT_EQ(answer.await_data, c.held);
    EXPECT_FALSE(answer.proceed);
    EXPECT_EQ(t.state(), c.held ? State::AwaitingData : State::Idle);
  }
}

// Which URI list is taken, and as what: the engine asks for the list of every
// drag over the view, and a held drop asks once more.
TEST(DragTracker, AUriListIsTakenByWhatItBelongsTo) {
  const std::vector<std::string> files{"https://example.com/", "file:///tmp/a%20b"};
  const std::vector<std::string> paths{"https://example.com/", "/tmp/a b"};
  const std::vector<std::string> link{"https://example.com/"};
  const struct {
    const char* why;
    bool drop_held;  // a drop is held (made at 8, 9) when the list comes
    DragFacts drag;
    std::vector<std::string> uris;
    Taken taken;
    bool files;
    std::vector<Kind> events;
    State after;
  } cases[] = {
      {"an ended drop's list, while idle: nothing",
       false,
       {.drop_ended = true},
       files,
       Taken::None,
       false,
       {},
       State::Idle},
      {"an ended drop's list, while another is held: nothing, still held",
       true,
       {.drop_ended = true},
       files,
       Taken::None,
       false,
       {},
       State::AwaitingData},
      {"another drag's list while a drop is held: nothing, still held",
       true,
       {},
       files,
       Taken::None,
       false,
       {},
       State::AwaitingData},
      {"the held drop's list with a file: it ends well, Enter then Drop",
       true,
       {.drop_held = true},
       files,
       Taken::HeldDrop,
       true,
       {Kind::Enter, Kind::Drop},
       State::Idle},
      {"the held drop's list without files: it fails, nothing sent",
       true,
       {.drop_held = true},
       link,
       Taken::HeldDrop,
       false,
       {},
       State::Idle},
      {"the engine's list with a file: listed, Enter, hovering",
       false,
       {},
       files,
       Taken::Listed,
       false,
       {Kind::Enter},
       State::Hovering},
      {"the engine's list of a link: listed, left to the page", false, {}, link, Taken::Listed, false, {}, State::Idle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    DragTracker t;
    (void)t.motion(3, 4);
    if (c.drop_held) {
      ASSERT_TRUE(t.drop(8, 9, kListToCome).await_data);
    }
    const auto answer = t.uri_list(c.uris, c.drag);
    EXPECT_EQ(answer.taken, c.taken);
    EXPECT_EQ(answer.files, c.files);
    ASSERT_EQ(answer.events.size(), c.events.size());
    for (std::size_t i = 0; i < c.events.size(); ++i) {
      EXPECT_EQ(answer.events[i].kind, c.events[i]);
      EXPECT_EQ(answer.events[i].paths, paths);
      // A held drop's events are where it was dropped; an Enter otherwise where the drag was last.
      EXPECT_EQ(answer.events[i].x, c.drop_held ? 8 : 3);
      EXPECT_EQ(answer.events[i].y, c.drop_held ? 9 : 4);
    }
    EXPECT_EQ(t.state(), c.after);
  }
}

TEST(DragTracker, AHeldDropTakesItsListOnce) {
  // The engine's own request and the drop's both bring the list: the second
  // finds the drop ended and drops nothing again.
  DragTracker t;
  ASSERT_TRUE(t.drop(8, 9, kListToCome).await_data);
  const std::vector<std::string> files{"file:///tmp/a"};
  const auto first = t.uri_list(files, {.offers_uri_list = true, .drop_held = true});
  EXPECT_EQ(first.taken, Taken::HeldDrop);
  EXPECT_EQ(first.events.size(), 2u);
  const auto second = t.uri_list(files, {.offers_uri_list = true, .drop_ended = true});
  EXPECT_EQ(second.taken, Taken::None);
  EXPECT_TRUE(second.events.empty());
  EXPECT_EQ(t.state(), State::Idle);
}

TEST(DragTracker, DropOnlyWithStoredPaths) {
  // A leave pending whose paths were taken by an earlier drop cannot drop again.
  auto t = tracker_in(State::LeavePending);
  ASSERT_TRUE(t.drop(0, 0).proceed);
  (void)t.motion(1, 1);
  // The drop left the tracker idle and the motion only stored a position. Without new data, leave
  // cannot make a leave pending again, so the second drop has nothing to work on.
  EXPECT_FALSE(t.leave());
  EXPECT_FALSE(t.drop(0, 0).proceed);
}

TEST(DropPaths, StripFileSchemeAndPercentDecode) {
  const std::vector<std::string> uris{
      "file:///home/u/a%20b.txt",   // encoded space
      "file:///tmp/caf%C3%A9",      // UTF-8
      "file:///tmp/bad%FF",         // invalid UTF-8 replaced
      "/already/a/path",            // no scheme to strip
      "file://host/share/x",        // host kept in front of the path
      "https://example.com/a%20b",  // another URI of a mixed list: decoded as it is
  };
  const std::vector<std::string> expected{"/home/u/a b.txt", "/tmp/caf\xC3\xA9", "/tmp/bad\xEF\xBF\xBD",
                                          "/already/a/path", "host/share/x",     "https://example.com/a b"};
  EXPECT_EQ(uris_to_paths(uris), expected);
}

TEST(DropPaths, AListWithAnyFileUriIsAFileDrag) {
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"file:///home/u/a.txt"}, true},
      {{"file:///a", "file:///b%20c"}, true},
      {{}, false},
      {{"https://example.com/page"}, false},  // a link
      {{"http://127.0.0.1:47800/app/"}, false},
      {{"file:///a", "https://example.com/"}, true},  // files among other URIs
      {{"https://example.com/", "file:///a"}, true},
      {{"https://a.example/", "https://b.example/"}, false},
      {{"about:blank"}, false},
      {{"/already/a/path"}, false},
      {{"FILE:///a"}, false},
  };
  for (const auto& [uris, files] : cases) {
    // The empty list is one of the cases, and front() on an empty vector is undefined, hence the
    // test before it.
    EXPECT_EQ(carries_files(uris), files) << (uris.empty() ? "(none)" : uris.front());
  }
}

}  // namespace
}  // namespace orvanel::shell::webview
