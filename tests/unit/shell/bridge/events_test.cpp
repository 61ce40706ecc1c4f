/*
 * Tests the event bridge from its small rules up to the assembled EventLayer. Name checks, target
 * parsing, filters, ids, the listener registry, payloads, scripts and the file scope are tried on
 * their own, and the layer tests join them. There, listen takes an id, runs a registration script
 * and records the listener, while an event builds a payload, collects the ids its filter passes
 * and runs a delivery script in each open web view with an entry. A recording callback replaces
 * the script runner, so results are read as script text and registry contents.
 */
#include "shell/bridge/events.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace orvanel::shell::bridge {
namespace {

using Kind = EventTarget::Kind;
using shell::FileDropEvent;

TEST(EventName, OnlyLettersDigitsAndFourMarks) {
  struct Case {
    const char* name;
    bool valid;
  };
  // The second row covers all four accepted marks at once: hyphen, underscore, slash and colon. An
  // empty name passes, having no character to refuse, while the stray 0xFF byte makes the last
  // name invalid UTF-8 and fails it.
  const Case cases[] = {
      {"shell://resize", true},
      {"my-event_2/sub:part", true},
      {"Größe", true},  // letters beyond ASCII are letters
      {"", true},
      {"has space", false},
      {"dot.ted", false},
      {"semi;colon", false},
      {"quote\"", false},
      {"new\nline", false},
      {"bad\xff"
       "utf8",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto status = validate_event_name(c.name);
    EXPECT_EQ(status.ok(), c.valid);
    if (!status.ok()) {
      EXPECT_EQ(status.error().message, "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
    }
  }
}

TEST(EventTargetJson, RoundTripsEveryKind) {
  // Any and App carry no label and their JSON leaves the key out; the other four kinds write it
  // after kind, in the sorted key order of nlohmann::json.
  const std::pair<EventTarget, const char*> cases[] = {
      {EventTarget::any(), R"({"kind":"Any"})"},
      {EventTarget::any_label("main"), R"({"kind":"AnyLabel","label":"main"})"},
      {EventTarget::app(), R"({"kind":"App"})"},
      {EventTarget::window("main"), R"({"kind":"Window","label":"main"})"},
      {EventTarget::webview("w2"), R"({"kind":"Webview","label":"w2"})"},
      {EventTarget::webview_window("x"), R"({"kind":"WebviewWindow","label":"x"})"},
  };
  for (const auto& [target, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(to_json(target).dump(), text);
    const auto parsed = parse_event_target(nlohmann::json::parse(text));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value(), target);
  }
}

TEST(EventTargetJson, RejectsMalformedTargets) {
  const char* cases[] = {
      R"("Any")",
      R"({})",
      R"({"kind":3})",
      R"({"kind":"any"})",
      R"({"kind":"Window"})",
      R"({"kind":"Webview","label":7})",
  };
  for (const auto* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_event_target(nlohmann::json::parse(text)).ok());
  }
  // A label on a kind without one is ignored.
  const auto any = parse_event_target(nlohmann::json::parse(R"({"kind":"Any","label":"main"})"));
  ASSERT_TRUE(any.ok());
  EXPECT_EQ(any.value(), EventTarget::any());
}

// Listeners used by every row of the filter table, in this order.
const EventTarget kListeners[] = {
    EventTarget::any(),
    EventTarget::any_label("main"),
    EventTarget::app(),
    EventTarget::window("main"),
    EventTarget::webview("main"),
    EventTarget::webview_window("main"),
    EventTarget::any_label("other"),
    EventTarget::window("other"),
    EventTarget::webview("other"),
    EventTarget::webview_window("other"),
};

TEST(EmitFilter, TableOfFormsAndListenerKinds) {
  struct Case {
    const char* why;
    EmitFilter filter;
    // Any, AnyLabel, App, Window, Webview, WebviewWindow on "main", then the
    // four labelled kinds on "other".
    std::array<bool, 10> passes;
  };
  // label_any_kind and emit_to AnyLabel give the same row for main, while window_events leaves out
  // AnyLabel and Webview listeners. An App listener passes only for everyone, emit_to Any and
  // emit_to App.
  const Case cases[] = {
      {"emit: everyone", EmitFilter::everyone(), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"window event of main", EmitFilter::window_events("main"), {1, 0, 0, 1, 0, 1, 0, 0, 0, 0}},
      {"drag event of main", EmitFilter::label_any_kind("main"), {1, 1, 0, 1, 1, 1, 0, 0, 0, 0}},
      {"emit_to Any", EmitFilter::to(EventTarget::any()), {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"emit_to App", EmitFilter::to(EventTarget::app()), {1, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"emit_to AnyLabel main", EmitFilter::to(EventTarget::any_label("main")), {1, 1, 0, 1, 1, 1, 0, 0, 0, 0}},
      {"emit_to Window main", EmitFilter::to(EventTarget::window("main")), {1, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"emit_to Webview main", EmitFilter::to(EventTarget::webview("main")), {1, 1, 0, 0, 1, 0, 0, 0, 0, 0}},
      {"emit_to WebviewWindow main",
       EmitFilter::to(EventTarget::webview_window("main")),
       {1, 1, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"emit_to Window other", EmitFilter::to(EventTarget::window("other")), {1, 0, 0, 0, 0, 0, 1, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // The index serves both kListeners and passes, so their lengths must stay equal at 10: a new
    // listener needs a new column in each row.
    for (std::size_t i = 0; i < std::size(kListeners); ++i) {
      SCOPED_TRACE(to_json(kListeners[i]).dump());
      EXPECT_EQ(c.filter.passes(kListeners[i]), c.passes[i]);
    }
  }
}

TEST(EventIds, CountFromZeroUpwards) {
  EventIdCounter counter;
  EXPECT_EQ(counter.next(), 0u);
  EXPECT_EQ(counter.next(), 1u);
  EXPECT_EQ(counter.next(), 2u);

  // The process-wide counter is shared: consecutive takes are consecutive.
  const auto first = process_event_ids().next();
  // Only the difference is checked, since other code in the process may already have taken ids
  // from this counter.
  EXPECT_EQ(process_event_ids().next(), first + 1);
}

TEST(ListenerRegistry, CollectsByWebviewEventAndFilter) {
  ListenerRegistry registry;
  // Ids are given out of order, 4, 1, 2, 3, so the result {1, 4} below shows that collect returns
  // them ascending and not in insertion order.
  registry.add("main", "shell://resize", EventTarget::window("main"), 4);
  registry.add("main", "shell://resize", EventTarget::any(), 1);
  registry.add("main", "shell://resize", EventTarget::window("other"), 2);
  registry.add("side", "shell://resize", EventTarget::any(), 3);

  const auto filter = EmitFilter::window_events("main");
  EXPECT_EQ(registry.collect("main", "shell://resize", filter), (std::vector<std::uint32_t>{1, 4}));
  // The first argument picks the page that holds the listeners, and the filter then judges their
  // targets. That is why side's Any listener hears a window event of main.
  EXPECT_EQ(registry.collect("side", "shell://resize", filter), (std::vector<std::uint32_t>{3}));
  // No entry for the event: nothing; an entry none of whose ids pass: empty.
  EXPECT_EQ(registry.collect("main", "shell://move", filter), std::nullopt);
  EXPECT_EQ(registry.collect("nobody", "shell://resize", filter), std::nullopt);
  // No listener names third, so of ids 1, 2 and 4 only the Any listener, 1, remains.
  EXPECT_EQ(registry.collect("main", "shell://resize", EmitFilter::window_events("third")),
            (std::vector<std::uint32_t>{1}));

  // remove takes no web view label; the event name and the id identify the listener, and both have
  // to match.
  registry.remove("shell://resize", 1);
  registry.remove("shell://move", 4);  // other event: untouched
  EXPECT_EQ(registry.collect("main", "shell://resize", filter), (std::vector<std::uint32_t>{4}));

  // This also drops id 2, which targeted another window: what counts is the page the listener
  // lives in, so side keeps its own.
  registry.remove_webview("main");
  EXPECT_EQ(registry.collect("main", "shell://resize", filter), std::nullopt);
  EXPECT_EQ(registry.collect("side", "shell://resize", filter), (std::vector<std::uint32_t>{3}));
  // Taking the last id removes the entry too, so the result is nullopt and not an empty list. The
  // layer tests show the difference: an empty list still gets a script, a missing entry does not.
  registry.remove("shell://resize", 3);
  EXPECT_EQ(registry.collect("side", "shell://resize", filter), std::nullopt);
}

TEST(ListenerRegistry, OnlyWindowLabelledEntriesHoldAClose) {
  struct Case {
    const char* why;
    std::string event;
    EventTarget target;
    bool holds;
  };
  // Holding a close needs this exact event and a target that names the window as Window or
  // WebviewWindow. Broader targets such as Any or AnyLabel may hear the event without holding the
  // window open.
  const Case cases[] = {
      {"Window main", "shell://close-requested", EventTarget::window("main"), true},
      {"WebviewWindow main", "shell://close-requested", EventTarget::webview_window("main"), true},
      {"Any does not count", "shell://close-requested", EventTarget::any(), false},
      {"AnyLabel does not count", "shell://close-requested", EventTarget::any_label("main"), false},
      {"Webview does not count", "shell://close-requested", EventTarget::webview("main"), false},
      {"other window", "shell://close-requested", EventTarget::window("other"), false},
      {"other event", "shell://destroyed", EventTarget::window("main"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ListenerRegistry registry;
    EXPECT_FALSE(registry.holds_close("main"));
    // Registered from any web view, the entry names the window by label.
    registry.add("elsewhere", c.event, c.target, 0);
    EXPECT_EQ(registry.holds_close("main"), c.holds);
  }
}

TEST(EventPayloads, JsonOfEveryShellEvent) {
  FileDropEvent enter{FileDropEvent::Kind::Enter, {"/tmp/a b", "/x"}, 10, 20};
  FileDropEvent over{FileDropEvent::Kind::Over, {"/ignored"}, 11, 21};
  FileDropEvent drop{FileDropEvent::Kind::Drop, {"/tmp/a b"}, 12.5, 22};
  FileDropEvent leave{FileDropEvent::Kind::Leave, {}, 0, 0};
  // Positions are doubles, so 10 prints as 10.0, while sizes stay whole and reach 4294967295, the
  // largest 32-bit unsigned value. Leave keeps neither paths nor position and becomes null.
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

TEST(EventScripts, NamesAndTargetsStayData) {
  const std::string hostile = "x\"); alert(1); (\"\u2028";
  const auto delivery = delivery_script(hostile, R"({"a":1})", {3, 7});
  EXPECT_NE(delivery.find(R"("x\"); alert(1); (\"\u2028")"), std::string::npos);
  EXPECT_NE(delivery.find(R"(payload: JSON.parse("{\"a\":1}") }, [3,7]))"), std::string::npos);
  // An empty id list must still print as [], because a page whose listeners all fail the filter is
  // sent the script as well.
  EXPECT_NE(delivery_script("e", "null", {}).find("}, []);"), std::string::npos);

  // 4000000000 is above 2147483647, so a handler id printed through a signed 32-bit int would come
  // out wrong. Event id 5 becomes a quoted property key.
  const auto registration = registration_script("shell://resize", EventTarget::window("m\"</script>"), 5, 4000000000u);
  EXPECT_NE(registration.find(R"(table["shell://resize"])"), std::string::npos);
  EXPECT_NE(registration.find(R"(Object.defineProperty(listeners, "5", {)"), std::string::npos);
  EXPECT_NE(registration.find(R"(target: {"kind":"Window","label":"m\"\u003c/script>"}, handlerId: 4000000000)"),
            std::string::npos);
}

struct Recorder {
  std::vector<std::pair<std::string, std::string>> scripts;
  std::vector<std::string> open{"main"};

  // The returned layer keeps callbacks into this object. Declare the recorder first, so that it is
  // destroyed last, and do not move it while the layer is in use.
  EventLayer layer(EventIdCounter& ids) {
    return EventLayer{[this](const std::string& label, std::string script) { scripts.emplace_back(label, script); },
                      [this] { return open; }, ids};
  }
};

TEST(EventLayerTest, EmitRunsDeliveryOnlyInWebviewsWithAnEntry) {
  Recorder rec;
  rec.open = {"main", "side", "closed-meanwhile-not-listed"};
  EventIdCounter ids;
  auto layer = rec.layer(ids);

  layer.resized("main", 800, 600);
  EXPECT_TRUE(rec.scripts.empty());

  layer.registry().add("main", "shell://resize", EventTarget::window("other"), 9);
  layer.registry().add("side", "shell://resize", EventTarget::any(), 10);
  // gone has a listener but is not among the open labels, so id 11 is not delivered anywhere.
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

  EXPECT_EQ(layer.listen("main", "shell://move", EventTarget::any(), 77), 0u);
  EXPECT_EQ(layer.listen("main", "shell://move", EventTarget::window("main"), 78), 1u);
  ASSERT_EQ(rec.scripts.size(), 2u);
  EXPECT_NE(rec.scripts[1].second.find(R"(handlerId: 78)"), std::string::npos);

  rec.scripts.clear();
  layer.moved("main", -5, 7);
  ASSERT_EQ(rec.scripts.size(), 1u);
  // Both the Any and the Window main listener pass a window event of main. The script carries
  // their event ids 0 and 1, not the handler ids 77 and 78.
  EXPECT_NE(rec.scripts[0].second.find(R"(JSON.parse("{\"x\":-5,\"y\":7}") }, [0,1])"), std::string::npos);

  layer.unlisten("shell://move", 0);
  rec.scripts.clear();
  layer.moved("main", 1, 1);
  EXPECT_NE(rec.scripts.at(0).second.find("}, [1])"), std::string::npos);
}

TEST(EventLayerTest, CloseRequestIsHeldOnlyByWindowListenersAndAlwaysEmitted) {
  Recorder rec;
  EventIdCounter ids;
  auto layer = rec.layer(ids);
  EXPECT_FALSE(layer.close_requested("main"));

  layer.listen("main", "shell://close-requested", EventTarget::any(), 1);
  rec.scripts.clear();
  EXPECT_FALSE(layer.close_requested("main"));
  // A script is recorded although the close is not held, so the event goes out whatever the result
  // is.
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
  // destroyed has to emit before it forgets the page's listeners; the other order would leave
  // nothing to collect and no script to record.
  layer.destroyed("main");
  ASSERT_EQ(rec.scripts.size(), 1u);
  EXPECT_NE(rec.scripts[0].second.find("\"shell://destroyed\""), std::string::npos);
  EXPECT_EQ(layer.registry().collect("main", "shell://destroyed", EmitFilter::everyone()), std::nullopt);
}

TEST(EventLayerTest, FocusCreatedAndDragEventsReachTheirListeners) {
  Recorder rec;
  EventIdCounter ids;
  auto layer = rec.layer(ids);
  // The listeners are all Webview targets on main, so one setup separates three filters: window
  // events miss them, created events reach everyone, and drags match the label whatever the kind.
  // Ids run from 0 to 7 in list order.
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
  // Seven calls must give seven scripts in call order. Focus and blur count too: their entries
  // exist, so the script runs with an empty id list.
  ASSERT_EQ(rec.scripts.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].second);
    EXPECT_NE(rec.scripts[i].second.find(expected[i].first), std::string::npos) << rec.scripts[i].second;
  }
}

TEST(EventLayerTest, DroppedPathsEnterTheScopeBeforeTheDropEvent) {
  const auto dir = std::filesystem::temp_directory_path() / "orvanel-scope-test";
  std::filesystem::create_directories(dir / "sub");
  std::ofstream{dir / "file.txt"} << "x";

  Recorder rec;
  EventIdCounter ids;
  // The runner needs the layer it is passed to, so it reaches it through a pointer filled in after
  // construction. listen already triggers the lookup, because the registration script names the
  // event, so the pointer has to be set before that call.
  EventLayer* layer_ptr = nullptr;
  bool scoped_at_delivery = false;
  EventLayer layer{[&](const std::string&, std::string script) {
                     if (script.find("shell://drag-drop") != std::string::npos) {
                       scoped_at_delivery = layer_ptr->file_scope().allows((dir / "sub" / "deep").string());
                     }
                   },
                   [] { return std::vector<std::string>{"main"}; }, ids};
  layer_ptr = &layer;
  layer.listen("main", "shell://drag-drop", EventTarget::any(), 1);

  const auto file = (dir / "file.txt").string();
  EXPECT_FALSE(layer.file_scope().allows(file));
  EXPECT_TRUE(layer.file_drop("main", "main", {FileDropEvent::Kind::Drop, {dir.string(), file}, 0, 0}));
  EXPECT_TRUE(scoped_at_delivery);
  EXPECT_TRUE(layer.file_scope().allows(file));
  EXPECT_TRUE(layer.file_scope().allows((dir / "sub" / ".." / "file.txt").string()));
  EXPECT_FALSE(layer.file_scope().allows(dir.string() + "-sibling/x"));
  EXPECT_FALSE(layer.file_scope().allows(dir.parent_path().string()));
  std::filesystem::remove_all(dir);
}

TEST(FileAccessScopeTest, FilesAloneDirectoriesWithTheirTree) {
  FileAccessScope scope;
  scope.allow_file("/data/report.pdf");
  // The trailing slash makes no difference: the directory itself is allowed below without it.
  scope.allow_directory("/home/u/drop/");
  EXPECT_TRUE(scope.allows("/data/report.pdf"));
  // A file grant matches that path alone and does not extend to anything below it, unlike a
  // directory grant.
  EXPECT_FALSE(scope.allows("/data/report.pdf/x"));
  EXPECT_FALSE(scope.allows("/data/other.pdf"));
  EXPECT_TRUE(scope.allows("/home/u/drop"));
  EXPECT_TRUE(scope.allows("/home/u/drop/a/b.txt"));
  // dropped starts with the text drop, so a plain prefix test would let it through; the match has
  // to end at a path separator.
  EXPECT_FALSE(scope.allows("/home/u/dropped"));
  // The path resolves to /home/u/secret, so the .. has to be worked out before comparing: the raw
  // text does begin with the granted directory.
  EXPECT_FALSE(scope.allows("/home/u/drop/../secret"));
}

}  // namespace
}  // namespace orvanel::shell::bridge
