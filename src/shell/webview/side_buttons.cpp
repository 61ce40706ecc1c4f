/*
 * Turns native side-button events into script for the page. apply_side_button() must run first,
 * because side_button_script() expects the held state to include a button just pressed and to lack
 * one just released. Coordinates go through coordinate_to_i32(), so only plain integers reach the
 * script text.
 */
#include "shell/webview/side_buttons.hpp"

#include <cmath>
#include <limits>

namespace orvanel::shell::webview {

SideButtons apply_side_button(SideButtons before, const SideButtonEvent& event) {
  SideButtons after = before;
  // Any button other than 8 selects forward here, but the check below leaves it unwritten unless
  // it is 9.
  bool& bit = event.button == 8 ? after.back : after.forward;
  if (is_side_button(event.button)) bit = event.press;
  return after;
}

std::int32_t coordinate_to_i32(double value) {
  // NaN fails both range checks below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  if (value <= lo) return std::numeric_limits<std::int32_t>::min();
  if (value >= hi) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

std::string side_button_script(const SideButtonEvent& event, SideButtons held) {
  // Only numbers and fixed words go into the script: nothing page-controlled.
  const bool back = event.button == 8;
  const std::string type = event.press ? "mousedown" : "mouseup";
  const std::string x = std::to_string(coordinate_to_i32(event.x));
  const std::string y = std::to_string(coordinate_to_i32(event.y));
  // The DOM's bit order puts secondary before middle, unlike the native numbering. Pressing back
  // with the primary button down gives 1 + 8 = 9; releasing back then gives 1.
  int buttons = 0;
  if (event.modifiers.primary) buttons |= 1;
  if (event.modifiers.secondary) buttons |= 2;
  if (event.modifiers.middle) buttons |= 4;
  if (held.back) buttons |= 8;
  if (held.forward) buttons |= 16;
  const int detail = event.click_count.value_or(1);
  auto flag = [](bool b) { return b ? "true" : "false"; };

  std::string script;
  script += "(() => {\n";
  script += "  const target = document.elementFromPoint(" + x + ", " + y + ");\n";
  script += "  const event = new MouseEvent('" + type + "', {\n";
  script += "    view: window,\n";
  // The DOM numbers back 3 and forward 4, where the native event has 8 and 9.
  script += "    button: " + std::string{back ? "3" : "4"} + ",\n";
  script += "    buttons: " + std::to_string(buttons) + ",\n";
  script += "    x: " + x + ", clientX: " + x + ", layerX: " + x + ", pageX: " + x + ",\n";
  script += "    y: " + y + ", clientY: " + y + ", layerY: " + y + ", pageY: " + y + ",\n";
  script += "    screenX: window.screenX + " + x + ",\n";
  script += "    screenY: window.screenY + " + y + ",\n";
  script += "    detail: " + std::to_string(detail) + ",\n";
  script += "    ctrlKey: " + std::string{flag(event.modifiers.control)} + ",\n";
  script += "    metaKey: " + std::string{flag(event.modifiers.super)} + ",\n";
  script += "    shiftKey: " + std::string{flag(event.modifiers.shift)} + ",\n";
  script += "    altKey: " + std::string{flag(event.modifiers.alt)} + ",\n";
  script += "    bubbles: true,\n";
  script += "    cancelable: true,\n";
  script += "    composed: true,\n";
  script += "    cancelBubble: false,\n";
  script += "  });\n";
  script += "  target.dispatchEvent(event);\n";
  // Dispatch is synchronous, so the page's handlers have run before defaultPrevented is read. A
  // press never moves through history.
  if (!event.press) {
    script += "  if (!event.defaultPrevented) {\n";
    script += std::string{"    window.history."} + (back ? "back" : "forward") + "();\n";
    script += "  }\n";
  }
  script += "})();\n";
  return script;
}

}  // namespace orvanel::shell::webview
