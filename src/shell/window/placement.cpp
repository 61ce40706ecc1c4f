/*
 * Computes a window's starting size, position and limits by plain arithmetic, with no stored
 * state. place_window applies the limits to the logical size, scales it to physical pixels,
 * shrinks it to the work area and centres the result; it returns the size in physical pixels but
 * the position in logical ones. geometry_hints and content_minimum do not apply the scale.
 */
#include "shell/window/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvanel::shell::window {

// Rounds halves away from zero and saturates: 2.5 gives 3, 1e12 gives 2147483647. NaN is caught
// first because it fails both comparisons and would reach the cast, which is undefined for it.
std::int32_t to_i32(double value) noexcept {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// In an area 1920 wide, a window of 800 is offset by 560 and one of 2000 by -40, sticking out
// equally on both sides.
Point centred_position(Point area_origin, Size area_size, Size window) noexcept {
  // 64-bit so that extreme sizes cannot overflow before the halving; C++
  // integer division already rounds toward zero.
  const std::int64_t dx = (static_cast<std::int64_t>(area_size.width) - window.width) / 2;
  const std::int64_t dy = (static_cast<std::int64_t>(area_size.height) - window.height) / 2;
  return {to_i32(static_cast<double>(area_origin.x + dx)), to_i32(static_cast<double>(area_origin.y + dy))};
}

bool prevents_overflow(const context::WindowConfig& window) noexcept {
  if (!window.prevent_overflow) return false;
  // A margin in place of the bool also counts as yes.
  const auto* flag = std::get_if<bool>(&*window.prevent_overflow);
  return flag == nullptr || *flag;
}

std::optional<std::size_t> monitor_at(std::span<const MonitorArea> monitors, double x, double y) noexcept {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const MonitorArea& m = monitors[i];
    const std::int64_t s = m.scale;
    // 64-bit: a large geometry times its scale must not wrap.
    const std::int64_t px = to_i32(x * m.scale);
    const std::int64_t py = to_i32(y * m.scale);
    const std::int64_t left = m.x * s;
    const std::int64_t top = m.y * s;
    // The right and bottom edges are excluded: with two monitors 1920 wide side by side at scale
    // 1, x = 1920 belongs to the second. Where areas overlap, the first in the list wins.
    if (px >= left && px < left + m.width * s && py >= top && py < top + m.height * s) return i;
  }
  return std::nullopt;
}

Placement place_window(const context::WindowConfig& window, WorkArea area, int scale) {
  Placement out;
  const bool overflow = prevents_overflow(window);
  if (!window.center && !overflow) return out;
  const double s = scale > 0 ? scale : 1;

  double width = window.width;
  double height = window.height;
  // Limits as the window will get them: a missing one does not constrain.
  if (window.min_width) width = std::max(width, *window.min_width);
  if (window.min_height) height = std::max(height, *window.min_height);
  // Applied last, so a maximum beats a larger minimum: width 700 with minimum 900 and maximum 800
  // ends at 800.
  if (window.max_width) width = std::min(width, *window.max_width);
  if (window.max_height) height = std::min(height, *window.max_height);
  Size size{to_i32(width * s), to_i32(height * s)};

  if (overflow) {
    double margin_width = 0;
    double margin_height = 0;
    if (const auto* m = std::get_if<context::PreventOverflowMargin>(&*window.prevent_overflow)) {
      margin_width = m->width;
      margin_height = m->height;
    }
    // The margin counts in physical pixels: an area 1280 wide at scale 2 with a margin of 20
    // leaves 2540.
    const double free_width = std::round(area.width * s) - margin_width;
    const double free_height = std::round(area.height * s) - margin_height;
    bool reduced = false;
    if (size.width > free_width) {
      size.width = to_i32(free_width);
      reduced = true;
    }
    if (size.height > free_height) {
      size.height = to_i32(free_height);
      reduced = true;
    }
    if (reduced) out.size = size;
  }

  if (window.center) {
    const Point origin{to_i32(area.x * s), to_i32(area.y * s)};
    const Size extent{to_i32(area.width * s), to_i32(area.height * s)};
    const Point physical = centred_position(origin, extent, size);
    // Back to logical units: a width of 2540 centred in 2560 physical pixels from origin 0 starts
    // at 10, which is 5 at scale 2.
    out.position = Point{to_i32(physical.x / s), to_i32(physical.y / s)};
  }
  return out;
}

GeometryHints geometry_hints(const context::WindowConfig& window) noexcept {
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  GeometryHints hints;
  // One given side fills the pair; the missing one gets the int32 extreme, which constrains
  // nothing.
  if (window.min_width || window.min_height) {
    hints.min = Size{to_i32(window.min_width.value_or(kMin)), to_i32(window.min_height.value_or(kMin))};
  }
  if (window.max_width || window.max_height) {
    hints.max = Size{to_i32(window.max_width.value_or(kMax)), to_i32(window.max_height.value_or(kMax))};
  }
  return hints;
}

std::optional<Size> content_minimum(const GeometryHints& hints) noexcept {
  if (!hints.min) return std::nullopt;
  // A size request takes -1 for "none"; a minimum of zero or less constrains nothing.
  const auto side = [](std::int32_t v) { return v > 0 ? v : -1; };
  // A minimum width of 400 with no minimum height becomes 400 by -1.
  return Size{side(hints.min->width), side(hints.min->height)};
}

}  // namespace orvanel::shell::window
