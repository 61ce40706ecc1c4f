#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvanel::shell::webview {

// The mouse's back (8) and forward (9) buttons, held or not.
struct SideButtons {
  bool back = false;
  bool forward = false;
};

// Modifier and button state of a native button event, as plain flags.
struct ButtonModifiers {
  bool primary = false;    // button 1
  bool middle = false;     // button 2
  bool secondary = false;  // button 3
  bool shift = false;
  bool control = false;
  bool alt = false;  // the first extra modifier
  bool super = false;
};

// A native press or release of a side button.
struct SideButtonEvent {
  bool press = true;
  unsigned button = 8;  // 8 back, 9 forward
  double x = 0;         // window coordinates
  double y = 0;
  ButtonModifiers modifiers;
  std::optional<int> click_count;  // absent: 1
};

// True for the buttons the view maps to history steps.
constexpr bool is_side_button(unsigned button) { return button == 8 || button == 9; }

// The held side buttons after `event`.
SideButtons apply_side_button(SideButtons before, const SideButtonEvent& event);

// Window coordinate to a 32-bit integer: NaN is 0, out-of-range is clamped,
// the rest truncated toward zero.
std::int32_t coordinate_to_i32(double value);

// The page script for a side-button event: a synthetic "mousedown" or
// "mouseup" on the element under the pointer, then for "mouseup" a history
// step unless the page prevented it. `held` is the state after the event.
std::string side_button_script(const SideButtonEvent& event, SideButtons held);

}  // namespace orvanel::shell::webview
