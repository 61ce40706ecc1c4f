/*
 * Pins the rules for event names, the JSON form of event targets, and which listeners an
 * EmitFilter lets through. Targets are checked in both directions, written to text and parsed
 * back, and malformed ones must be refused. The filter test runs each filter against one fixed
 * list of listener targets, so the order of that list and the columns of expected results have to
 * change together.
 */
#include "shell/bridge/event_target.hpp"

#include <array>

#include <gtest/gtest.h>

namespace orvanel::shell::bridge {
namespace {

TEST(EventName, OnlyLettersDigitsAndFourMarks) {
  struct Case {
    const char* name;
    bool valid;
  };
  // The empty name is valid. Byte 0xFF cannot occur in UTF-8, so the last row checks that
  // undecodable text is refused and not skipped over.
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
    // Comparing the text pins the exact spelling of each kind; parsing it then has to give back an
    // equal target.
    EXPECT_EQ(to_json(target).dump(), text);
    const auto parsed = parse_event_target(nlohmann::json::parse(text));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed.value(), target);
  }
}

TEST(EventTargetJson, RejectsMalformedTargets) {
  // Kinds are case-sensitive, so any is refused, and Window and Webview reject a label that is
  // absent or not a string.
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
  // An Any listener passes in every row, even for emit_to with a label. AnyLabel main takes a
  // targeted emit for main but not a window event. Window and WebviewWindow stay distinct in
  // emit_to, although a window event reaches both.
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
    for (std::size_t i = 0; i < std::size(kListeners); ++i) {
      // The inner trace names the listener, so a failure tells both the row and the column.
      SCOPED_TRACE(to_json(kListeners[i]).dump());
      EXPECT_EQ(c.filter.passes(kListeners[i]), c.passes[i]);
    }
  }
}

}  // namespace
}  // namespace orvanel::shell::bridge
