/*
 * Checks the event id counter and the registry that maps a web view and an event to listener ids.
 * Tests add entries with a target, then ask collect which ids an emit filter lets through, or
 * holds_close whether a window's close request has a listener. Removal works by event and id or by
 * whole web view.
 */
#include "shell/bridge/listener_registry.hpp"

#include <gtest/gtest.h>

namespace orvanel::shell::bridge {
namespace {

TEST(EventIds, CountFromZeroUpwards) {
  EventIdCounter counter;
  EXPECT_EQ(counter.next(), 0u);
  EXPECT_EQ(counter.next(), 1u);
  EXPECT_EQ(counter.next(), 2u);

  // The process-wide counter is shared: consecutive takes are consecutive.
  const auto first = process_event_ids().next();
  // Only the difference is checked, because other code in the process may already have taken ids.
  EXPECT_EQ(process_event_ids().next(), first + 1);
}

TEST(ListenerRegistry, CollectsByWebviewEventAndFilter) {
  ListenerRegistry registry;
  registry.add("main", "shell://resize", EventTarget::window("main"), 4);
  registry.add("main", "shell://resize", EventTarget::any(), 1);
  registry.add("main", "shell://resize", EventTarget::window("other"), 2);
  registry.add("side", "shell://resize", EventTarget::any(), 3);

  const auto filter = EmitFilter::window_events("main");
  // The filter passes the target for window "main" and the one for any, but not window "other". Id
  // 4 was added before 1, yet the result is in ascending order.
  EXPECT_EQ(registry.collect("main", "shell://resize", filter), (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(registry.collect("side", "shell://resize", filter), (std::vector<std::uint32_t>{3}));
  // No entry for the event: nothing; an entry none of whose ids pass: empty.
  EXPECT_EQ(registry.collect("main", "shell://move", filter), std::nullopt);
  EXPECT_EQ(registry.collect("nobody", "shell://resize", filter), std::nullopt);
  EXPECT_EQ(registry.collect("main", "shell://resize", EmitFilter::window_events("third")),
            (std::vector<std::uint32_t>{1}));

  registry.remove("shell://resize", 1);
  // Id 4 is registered under resize, so removing it under another event name must leave it in
  // place.
  registry.remove("shell://move", 4);  // other event: untouched
  EXPECT_EQ(registry.collect("main", "shell://resize", filter), (std::vector<std::uint32_t>{4}));

  registry.remove_webview("main");
  EXPECT_EQ(registry.collect("main", "shell://resize", filter), std::nullopt);
  EXPECT_EQ(registry.collect("side", "shell://resize", filter), (std::vector<std::uint32_t>{3}));
  registry.remove("shell://resize", 3);
  // Removing the last id drops the entry itself, so the result is nullopt and not an empty list.
  EXPECT_EQ(registry.collect("side", "shell://resize", filter), std::nullopt);
}

TEST(ListenerRegistry, OnlyWindowLabelledEntriesHoldAClose) {
  struct Case {
    const char* why;
    std::string event;
    EventTarget target;
    bool holds;
  };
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
    // A fresh registry for each row keeps an earlier entry from holding the close in a later one.
    ListenerRegistry registry;
    EXPECT_FALSE(registry.holds_close("main"));
    // Registered from any web view, the entry names the window by label.
    registry.add("elsewhere", c.event, c.target, 0);
    EXPECT_EQ(registry.holds_close("main"), c.holds);
  }
}

}  // namespace
}  // namespace orvanel::shell::bridge
