// A native file drag from the URI list a drag source offers to the page
// events a listener of the main window would receive: the list split as GTK
// splits it, the paths decoded, the drag state machine driven in the order
// GTK emits its signals (a leave comes right before a drop), the event layer
// with a listener entry put straight into its registry.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/bridge/event_layer.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/webview/drag_drop.hpp"

namespace orvanel::shell::webview {
namespace {

using bridge::EventTarget;

class DragSession {
 public:
  DragSession() {
    for (const char* event : {"shell://drag-enter", "shell://drag-over", "shell://drag-drop", "shell://drag-leave"}) {
      layer_.registry().add("main", event, EventTarget::any_label("main"), 7);
    }
  }

  // "drag-data-received" with text/uri-list data.
  void data(const char* uri_list) {
    const orvanel::shell::GStrvPtr uris{g_uri_list_extract_uris(uri_list)};
    std::vector<std::string> list;
    for (gchar** u = uris.get(); *u != nullptr; ++u) list.emplace_back(*u);
    send(tracker_.data_received(uris_to_paths(list)));
  }
  void motion(int x, int y) {
    if (auto event = tracker_.motion(x, y)) send(*event);
  }
  // Each leave that asks for it schedules its own idle callback.
  void leave() {
    if (tracker_.leave()) ++idle_callbacks_;
  }
  // A main loop turn: the scheduled idle callbacks run.
  void idle() {
    for (; idle_callbacks_ > 0; --idle_callbacks_) {
      if (auto event = tracker_.idle_callback()) send(*event);
    }
  }
  // What "drag-drop" returns to GTK.
  bool drop(int x, int y) {
    auto answer = tracker_.drop(x, y);
    return answer.proceed && layer_.file_drop("main", "main", answer.event);
  }

  const std::vector<std::string>& scripts() const { return scripts_; }
  bridge::EventLayer& layer() { return layer_; }

 private:
  void send(const FileDropEvent& event) { layer_.file_drop("main", "main", event); }

  std::vector<std::string> scripts_;
  bridge::EventIdCounter ids_;
  bridge::EventLayer layer_{[this](const std::string&, std::string script) { scripts_.push_back(std::move(script)); },
                            [] { return std::vector<std::string>{"main"}; }, ids_};
  DragTracker tracker_;
  int idle_callbacks_ = 0;
};

void expect_deliveries(const std::vector<std::string>& scripts, const std::vector<std::string>& expected) {
  ASSERT_EQ(scripts.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NE(scripts[i].find(expected[i]), std::string::npos) << "delivery " << i << ":\n" << scripts[i];
  }
}

TEST(FileDropSession, DroppedFilesArriveDecodedOnceAsADropWithoutALeave) {
  DragSession s;
  s.motion(5, 6);  // before the data: only remembered
  // As a drag source writes the list: each URI ended by CR LF.
  s.data("file:///tmp/d/plain.txt\r\nfile:///tmp/d/with%20space.txt\r\n");
  s.motion(10, 20);
  s.motion(11, 21);
  s.leave();  // GTK's leave right before the drop
  EXPECT_TRUE(s.drop(12, 22));
  s.idle();
  expect_deliveries(
      s.scripts(),
      {R"("shell://drag-enter", payload: JSON.parse("{\"paths\":[\"/tmp/d/plain.txt\",\"/tmp/d/with space.txt\"],\"position\":{\"x\":5.0,\"y\":6.0}}") }, [7]))",
       R"("shell://drag-over", payload: JSON.parse("{\"paths\":null,\"position\":{\"x\":10.0,\"y\":20.0}}") }, [7]))",
       R"("shell://drag-over", payload: JSON.parse("{\"paths\":null,\"position\":{\"x\":11.0,\"y\":21.0}}") }, [7]))",
       R"("shell://drag-drop", payload: JSON.parse("{\"paths\":[\"/tmp/d/plain.txt\",\"/tmp/d/with space.txt\"],\"position\":{\"x\":12.0,\"y\":22.0}}") }, [7]))"});
  EXPECT_TRUE(s.layer().file_scope().allows("/tmp/d/with space.txt"));
  EXPECT_FALSE(s.layer().file_scope().allows("/tmp/d/with%20space.txt"));
}

TEST(FileDropSession, ADragThatLeavesGivesOneLeaveAndNoDrop) {
  DragSession s;
  s.data("file:///tmp/a\r\n");
  s.motion(1, 1);
  s.leave();
  s.leave();  // reported again before the loop turns: two callbacks, one Leave
  s.idle();
  // A later drop elsewhere in the view is not ours: WebKit handles it.
  EXPECT_FALSE(s.drop(3, 3));
  expect_deliveries(s.scripts(), {"\"shell://drag-enter\"", "\"shell://drag-over\"",
                                  R"("shell://drag-leave", payload: JSON.parse("null") }, [7]))"});
  EXPECT_FALSE(s.layer().file_scope().allows("/tmp/a"));
}

}  // namespace
}  // namespace orvanel::shell::webview
