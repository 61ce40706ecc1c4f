#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "context/config.hpp"

namespace orvanel::shell::window {

// Fractional value to pixel count: nearest integer, halves away from zero,
// clamped to the 32-bit range; NaN gives 0.
std::int32_t to_i32(double value) noexcept;

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const Size&) const = default;
};

// A monitor's work area in logical pixels, as GDK reports it.
struct WorkArea {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Whether the window is kept inside its monitor's work area: the setting is
// present and not plainly off (a margin counts as on). Pure.
bool prevents_overflow(const context::WindowConfig& window) noexcept;

// A monitor's geometry in logical pixels and its integer scale factor, as
// GDK reports them.
struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  int scale = 1;
};

// The first monitor whose area in physical pixels (geometry times scale)
// contains the logical position (x, y) converted with that monitor's own
// scale; right and bottom edges are outside. Nothing when none does. Pure.
std::optional<std::size_t> monitor_at(std::span<const MonitorArea> monitors, double x, double y) noexcept;

// Where a window goes on a monitor and how large it starts.
struct Placement {
  std::optional<Point> position;  // logical; set when centring
  std::optional<Size> size;       // physical; set when shrunk to the work area
  bool operator==(const Placement&) const = default;
};

// Placement of `window` on a monitor with work area `area` and integer scale
// factor `scale` (centre and/or prevent overflow). Pure.
Placement place_window(const context::WindowConfig& window, WorkArea area, int scale);

// The centred physical position of a window of physical `size` in a work
// area given in physical pixels: origin plus half the difference, halved
// toward zero (negative when the window is larger). Pure.
Point centred_position(Point area_origin, Size area_size, Size window) noexcept;

// Size limits as GTK geometry hints, in logical pixels.
struct GeometryHints {
  std::optional<Size> min;  // set when either minimum is given
  std::optional<Size> max;  // set when either maximum is given
  bool operator==(const GeometryHints&) const = default;
};

GeometryHints geometry_hints(const context::WindowConfig& window) noexcept;

// The minimum of the page area itself, as a size request of the window's
// content (-1 where a side is unconstrained). Where the toolkit draws its own
// title bar and shadows (Wayland), the toplevel's geometry hint covers those
// too and leaves the page smaller (GTK 3.24.38); a request on the content
// keeps the page at least this large on every display, until GTK's hint
// leaves the page the whole minimum there. Nothing when no minimum is given.
std::optional<Size> content_minimum(const GeometryHints& hints) noexcept;

}  // namespace orvanel::shell::window
