#include "shell/webview/side_buttons.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace orvanel::shell::webview {
namespace {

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
  } cases[] = {{12.9, 12},
               {-3.7, -3},
               {0.0, 0},
               {std::nan(""), 0},
               {1e12, kMax},
               {-1e12, kMin},
               {std::numeric_limits<double>::infinity(), kMax},
               {-std::numeric_limits<double>::infinity(), kMin}};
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
       {"document.elementFromPoint(120, 45)", "new MouseEvent('mousedown'", "view: window", "button: 3,", "buttons: 9,",
        "x: 120, clientX: 120, layerX: 120, pageX: 120", "y: 45, clientY: 45, layerY: 45, pageY: 45",
        "screenX: window.screenX + 120", "screenY: window.screenY + 45", "detail: 1,", "ctrlKey: true", "metaKey: true",
        "shiftKey: false", "altKey: false", "bubbles: true", "cancelable: true", "composed: true",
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
  for (const char* part :
       {"new MouseEvent('mouseup'", "button: 4,", "buttons: 14,", "elementFromPoint(-4, 7)", "shiftKey: true",
        "altKey: true", "if (!event.defaultPrevented)", "window.history.forward()"}) {
    EXPECT_TRUE(contains(up, part)) << part << "\n" << up;
  }
  SideButtonEvent back_up{false, 8, 1, 1, {}, 2};
  const auto back = side_button_script(back_up, {});
  EXPECT_TRUE(contains(back, "window.history.back()"));
  EXPECT_TRUE(contains(back, "buttons: 0,"));
  EXPECT_TRUE(contains(back, "detail: 2,"));
}

}  // namespace
}  // namespace orvanel::shell::webview
