/*
 * Checks how the EventLayer turns shell events into scripts. An event method builds a payload,
 * matches the event against the recorded listeners, and runs one delivery script in each open web
 * view that has an entry, passing the ids that match. Tests supply the script runner and the list
 * of open labels, then read back the recorded scripts. Registration goes through the same runner,
 * which is why tests clear the recording between listen and the event under study.
 */
#include "shell/bridge/event_layer.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace orvanel::shell::bridge {
namespace {

using shell::FileDropEvent;

TEST(EventPayloads, JsonOfEveryShellEvent) {
  FileDropEvent enter{FileDropEvent::Kind::Enter, {"/tmp/a b", "/x"}, 10, 20};
  FileDropEvent over{FileDropEvent::Kind::Over, {"/ignored"}, 11, 21};
  FileDropEvent drop{FileDropEvent::Kind::Drop, {"/tmp/a b"}, 12.5, 22};
  FileDropEvent leave{FileDropEvent::Kind::Leave, {}, 0, 0};
  // Expected keys are in alphabetical order because nlohmann::json sorts them by default. The
  // lowest int is written as a subtraction because 2147483648 does not fit a 32-bit int. An Over
  // event loses its path list even when one was given.
  const std::pair<nlohmann::json, const char*> cases[] = {
      {resize_payload(4294967295u, 0), R"({"height":0,"width":4294967295})"},
      {move_payload(-2147483647 - 1, 2147483647), R"({"x":-2147483648,"y":2147483647})"},
      {file_drop_payload(enter), R"({"paths":["/tmp/a b","/x"],"position":{"x":10.0,"y":20.0}})"},
      {file_drop_payload(over), R"({"paths":null,"position":{"x":11.0,"y":21.0}})"},
      {file_drop_payload(drop), R"({"paths":["/tmp/a b"],"position":{"x":12.5,"y":22.0}})"},
      {file_drop_payload(leave), "null"},
      {created_payload("main"), R"({"label":"main"})"},
      {scale_change_payload(2, 800, 600), R"({"scaleFactor":2.0,"size":{"height":600,"width":800}})"},
      {theme_changed_payload(true), R"("dark")"},
      {theme_changed_payload(false), R"("light")"},
  };
  for (const auto& [payload, text] : cases) {
    EXPECT_EQ(payload.dump(), text);
  }
}

struct Recorder {
  std::vector<std::pair<std::string, std::string>> scripts;
  std::vector<std::string> open{"main"};

  // Both callbacks hold this, so the recorder has to outlive the layer. The second one reads open
  // when it is called, so a test may change the labels before an event.
  EventLayer layer(EventIdCounter& ids) {
    return EventLayer{[this](const std::string& label, std::string script) { scripts.emplace_back(label, script); },
                      [this] { return open; }, ids};
  }
};

TEST(EventLayerTest, EmitRunsDeliveryOnlyInWebviewsWithAnEntry) {
  Recorder rec;
  // The last label is open but has no listener, while gone below has a listener but is not open.
  // Neither gets a script, which leaves 2.
  rec.open = {"main", "side", "closed-meanwhile-not-listed"};
  EventIdCounter ids;
  auto layer = rec.layer(ids);

  layer.resized("main", 800, 600);
  EXPECT_TRUE(rec.scripts.empty());

  layer.registry().add("main", "shell://resize", EventTarget::window("other"), 9);
  layer.registry().add("side", "shell://resize", EventTarget::any(), 10);
  layer.registry().add("gone", "shell://resize", EventTarget::any(), 11);
  layer.resized("main", 800, 600);
  ASSERT_EQ(rec.scripts.size(), 2u);
  // An entry that does not pass still gets the script, with no ids.
  EXPECT_EQ(rec.scripts[0].first, "main");
  EXPECT_NE(rec.scripts[0].second.find(R"(payload: JSON.parse("{\"height\":600,\"width\":800}") }, []))"),
            std::string::npos);
  EXPECT_EQ(rec.scripts[1].first, "side");
  EXPECT_NE(rec.scripts[1].second.find("}, [10])"), std::string::npos);
}

TEST(EventLayerTest, ListenRecordsInPageThenRegistryWithFreshIds) {
  Recorder rec;
  EventIdCounter ids;
  auto layer = rec.layer(ids);

  // The returned ids 0 and 1 come from the counter; 77 and 78 are the page's handler ids and go
  // into the registration scripts.
  EXPECT_EQ(layer.listen("main", "shell://move", EventTarget::any(), 77), 0u);
  EXPECT_EQ(layer.listen("main", "shell://move", EventTarget::window("main"), 78), 1u);
  ASSERT_EQ(rec.scripts.size(), 2u);
  EXPECT_NE(rec.scripts[1].second.find(R"(handlerId: 78)"), std::string::npos);

  rec.scripts.clear();
  layer.moved("main", -5, 7);
  ASSERT_EQ(rec.scripts.size(), 1u);
  EXPECT_NE(rec.scripts[0].second.find(R"(JSON.parse("{\"x\":-5,\"y\":7}") }, [0,1])"), std::string::npos);

  layer.unlisten("shell://move", 0);
  rec.scripts.clear();
  layer.moved("main", 1, 1);
  // at(0) throws when nothing was recorded, so a lost script fails the test instead of reading
  // past the end.
  EXPECT_NE(rec.scripts.at(0).second.find("}, [1])"), std::string::npos);
}

TEST(EventLayerTest, CloseRequestIsHeldOnlyByWindowListenersAndAlwaysEmitted) {
  Recorder rec;
  EventIdCounter ids;
  auto layer = rec.layer(ids);
  EXPECT_FALSE(layer.close_requested("main"));

  layer.listen("main", "shell://close-requested", EventTarget::any(), 1);
  rec.scripts.clear();
  // An Any listener receives the event but does not hold the close, so the result stays false with
  // one script recorded.
  EXPECT_FALSE(layer.close_requested("main"));
  EXPECT_EQ(rec.scripts.size(), 1u);

  layer.listen("main", "shell://close-requested", EventTarget::window("main"), 2);
  rec.scripts.clear();
  EXPECT_TRUE(layer.close_requested("main"));
  EXPECT_NE(rec.scripts.at(0).second.find("payload: JSON.parse(\"null\") }, [0,1])"), std::string::npos);
}

TEST(EventLayerTest, DestroyedEmitsThenForgetsTheWindowsWebview) {
  Recorder rec;
  EventIdCounter ids;
  auto layer = rec.layer(ids);
  layer.listen("main", "shell://destroyed", EventTarget::any(), 1);
  rec.scripts.clear();
  layer.destroyed("main");
  ASSERT_EQ(rec.scripts.size(), 1u);
  EXPECT_NE(rec.scripts[0].second.find("\"shell://destroyed\""), std::string::npos);
  // The entry is gone, yet the script above carried the event, so emission has to come before
  // main's listeners are removed.
  EXPECT_EQ(layer.registry().collect("main", "shell://destroyed", EmitFilter::everyone()), std::nullopt);
}

TEST(EventLayerTest, FocusCreatedAndDragEventsReachTheirListeners) {
  Recorder rec;
  EventIdCounter ids;
  auto layer = rec.layer(ids);
  // Listening in this order fixes the ids: focus is 0, blur 1, and so on to drag-leave at 7. No
  // drop is sent below, so id 6 is absent from the expected scripts.
  for (const auto* event : {"shell://focus", "shell://blur", "shell://window-created", "shell://webview-created",
                            "shell://drag-enter", "shell://drag-over", "shell://drag-drop", "shell://drag-leave"}) {
    layer.listen("main", event, EventTarget::webview("main"), 1);
  }
  rec.scripts.clear();

  layer.focus_changed("main", true);
  layer.focus_changed("main", false);
  layer.window_created("w");
  layer.webview_created("v");
  EXPECT_TRUE(layer.file_drop("main", "main", {FileDropEvent::Kind::Enter, {"/a"}, 1, 2}));
  EXPECT_TRUE(layer.file_drop("main", "main", {FileDropEvent::Kind::Over, {}, 3, 4}));
  EXPECT_TRUE(layer.file_drop("main", "main", {FileDropEvent::Kind::Leave, {}, 0, 0}));

  const std::pair<const char*, const char*> expected[] = {
      {"\"shell://focus\", payload: JSON.parse(\"null\") }, [])", "Webview listeners get no window events"},
      {"\"shell://blur\", payload: JSON.parse(\"null\") }, [])", ""},
      {R"("shell://window-created", payload: JSON.parse("{\"label\":\"w\"}") }, [2]))",
       "created events reach everyone"},
      {R"("shell://webview-created", payload: JSON.parse("{\"label\":\"v\"}") }, [3]))", ""},
      {R"("shell://drag-enter", payload: JSON.parse("{\"paths\":[\"/a\"],\"position\":{\"x\":1.0,\"y\":2.0}}") }, [4]))",
       "drags reach any kind with the label"},
      {R"("shell://drag-over", payload: JSON.parse("{\"paths\":null,\"position\":{\"x\":3.0,\"y\":4.0}}") }, [5]))",
       ""},
      {R"("shell://drag-leave", payload: JSON.parse("null") }, [7]))", ""},
  };
  ASSERT_EQ(rec.scripts.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].second);
    EXPECT_NE(rec.scripts[i].second.find(expected[i].first), std::string::npos) << rec.scripts[i].second;
  }
}

TEST(EventLayerTest, DroppedPathsEnterTheScopeBeforeTheDropEvent) {
  const auto dir = std::filesystem::temp_directory_path() / "orvanel-scope-test";
  std::filesystem::create_directories(dir / "sub");
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // drop.
  std::ofstream{dir / "file.txt"} << "x";

  Recorder rec;
  EventIdCounter ids;
  EventLayer* layer_ptr = nullptr;
  bool scoped_at_delivery = false;
  EventLayer layer{[&](const std::string&, std::string script) {
                     if (script.find("shell://drag-drop") != std::string::npos) {
                       // deep is not created by the test; it is allowed through the dropped
                       // directory, whose grant covers the tree below it.
                       scoped_at_delivery = layer_ptr->file_scope().allows((dir / "sub" / "deep").string());
                     }
                   },
                   [] { return std::vector<std::string>{"main"}; }, ids};
  // The pointer must be set before listen: the registration script also contains the event name,
  // so the callback already dereferences the pointer there and stores false. The drop's delivery
  // then overwrites that with true.
  layer_ptr = &layer;
  layer.listen("main", "shell://drag-drop", EventTarget::any(), 1);

  const auto file = (dir / "file.txt").string();
  EXPECT_FALSE(layer.file_scope().allows(file));
  EXPECT_TRUE(layer.file_drop("main", "main", {FileDropEvent::Kind::Drop, {dir.string(), file}, 0, 0}));
  EXPECT_TRUE(scoped_at_delivery);
  EXPECT_TRUE(layer.file_scope().allows(file));
  EXPECT_TRUE(layer.file_scope().allows((dir / "sub" / ".." / "file.txt").string()));
  // A shared text prefix is not enough: the path goes on with -sibling and not with a separator.
  // The next check shows that a grant does not reach up to the parent either.
  EXPECT_FALSE(layer.file_scope().allows(dir.string() + "-sibling/x"));
  EXPECT_FALSE(layer.file_scope().allows(dir.parent_path().string()));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvanel::shell::bridge
