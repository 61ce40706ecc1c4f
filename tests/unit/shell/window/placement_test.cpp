#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "shell/window/placement.hpp"

namespace orvanel::shell::window {
namespace {

constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();

TEST(PixelConversion, RoundsHalfAwayFromZeroClampsAndZeroesNaN) {
  struct Case {
    const char* why;
    double in;
    std::int32_t out;
  } cases[] = {
      {"exact", 1440.0, 1440},
      {"half up", 2.5, 3},
      {"half of a negative goes further down", -2.5, -3},
      {"below half", 2.49, 2},
      {"above the 32-bit range", 1e12, kI32Max},
      {"below the 32-bit range", -1e12, kI32Min},
      {"infinity", std::numeric_limits<double>::infinity(), kI32Max},
      {"NaN", std::nan(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(to_i32(c.in), c.out);
  }
}

TEST(Placement, CentredPositionHalvesTowardZero) {
  struct Case {
    const char* why;
    Point origin;
    Size area;
    Size window;
    Point expected;
  } cases[] = {
      {"fits: centred", {0, 0}, {1920, 1080}, {1440, 900}, {240, 90}},
      {"work area below a panel", {0, 32}, {1920, 1048}, {1440, 900}, {240, 106}},
      {"odd difference truncates", {0, 0}, {1921, 1081}, {1440, 900}, {240, 90}},
      {"larger: negative by half the excess", {0, 0}, {1280, 800}, {1440, 900}, {-80, -50}},
      {"larger by an odd amount truncates toward zero", {0, 0}, {1279, 799}, {1440, 900}, {-80, -50}},
      {"second monitor to the right", {1920, 0}, {1920, 1080}, {1440, 900}, {2160, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(centred_position(c.origin, c.area, c.window), c.expected);
  }
}

context::WindowConfig product_window() {
  context::WindowConfig w;
  w.center = true;
  w.width = 1440;
  w.height = 900;
  w.min_width = 390;
  w.min_height = 650;
  return w;
}

TEST(Placement, PlacesTheProductWindow) {
  struct Case {
    const char* why;
    WorkArea area;
    int scale;
    Placement expected;
  } cases[] = {
      {"1920x1080 at scale 1", {0, 0, 1920, 1080}, 1, {Point{240, 90}, std::nullopt}},
      // 3840x2160 physical; window 2880x1800 physical; (480,180) physical -> (240,90) logical.
      {"scale 2", {0, 0, 1920, 1080}, 2, {Point{240, 90}, std::nullopt}},
      {"smaller work area keeps the size", {0, 0, 1280, 800}, 1, {Point{-80, -50}, std::nullopt}},
      {"work area with an origin", {100, 50, 1920, 1080}, 1, {Point{340, 140}, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(place_window(product_window(), c.area, c.scale), c.expected);
  }
}

TEST(Placement, SizeIsClampedToLimitsAndShrunkOnlyWithPreventOverflow) {
  context::WindowConfig w = product_window();
  w.width = 100;  // below the minimum: placed as 390 wide
  EXPECT_EQ(place_window(w, {0, 0, 1000, 1000}, 1).position, (Point{305, 50}));

  w = product_window();
  w.max_width = 1000;  // above the maximum: placed as 1000 wide
  EXPECT_EQ(place_window(w, {0, 0, 1920, 1080}, 1).position, (Point{460, 90}));

  w = product_window();
  w.prevent_overflow = true;
  auto placed = place_window(w, {0, 0, 1280, 800}, 1);
  EXPECT_EQ(placed.size, (Size{1280, 800}));
  EXPECT_EQ(placed.position, (Point{0, 0}));

  w.prevent_overflow = context::PreventOverflowMargin{100, 40};
  placed = place_window(w, {0, 0, 1280, 800}, 2);  // 2560x1600 physical, less the margin
  EXPECT_EQ(placed.size, (Size{2460, 1560}));

  w.prevent_overflow = true;
  EXPECT_EQ(place_window(w, {0, 0, 1920, 1080}, 1).size, std::nullopt) << "fits: no size change";

  w = product_window();
  w.center = false;
  EXPECT_EQ(place_window(w, {0, 0, 1920, 1080}, 1), Placement{}) << "neither centre nor overflow: nothing";
  w.prevent_overflow = false;
  EXPECT_EQ(place_window(w, {0, 0, 100, 100}, 1), Placement{}) << "a false flag is off";
}

TEST(Placement, OverflowIsPreventedUnlessUnsetOrPlainlyOff) {
  struct Case {
    const char* why;
    std::optional<context::PreventOverflow> setting;
    bool expected;
  } cases[] = {
      {"unset", std::nullopt, false},
      {"false", context::PreventOverflow{false}, false},
      {"true", context::PreventOverflow{true}, true},
      {"a margin", context::PreventOverflow{context::PreventOverflowMargin{10, 20}}, true},
      {"a zero margin is still on", context::PreventOverflow{context::PreventOverflowMargin{}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    context::WindowConfig w;
    w.prevent_overflow = c.setting;
    EXPECT_EQ(prevents_overflow(w), c.expected);
  }
}

TEST(Placement, MonitorOfAPositionIsHitTestedInEachMonitorsPhysicalPixels) {
  // A 1920x1080 monitor at scale 1, then one to its right at scale 2.
  const std::vector<MonitorArea> two{{0, 0, 1920, 1080, 1}, {1920, 0, 1280, 720, 2}};
  struct Case {
    const char* why;
    std::vector<MonitorArea> monitors;
    double x, y;
    std::optional<std::size_t> expected;
  } cases[] = {
      {"origin of the first", two, 0, 0, 0},
      {"last pixel of the first", two, 1919, 1079, 0},
      {"right edge belongs to the next", two, 1920, 0, 1},
      {"inside the second", two, 3199, 719, 1},
      {"rounding at scale 2: 3199.75 is 6400, past the second's edge", two, 3199.75, 0, std::nullopt},
      {"below both", two, 100, 1080, std::nullopt},
      {"left of both", two, -1, 10, std::nullopt},
      {"1919.5 rounds past the first and, doubled, falls short of the second", two, 1919.5, 0, std::nullopt},
      {"first match wins where areas overlap", {{0, 0, 100, 100, 1}, {50, 50, 100, 100, 1}}, 60, 60, 0},
      {"no monitors", {}, 0, 0, std::nullopt},
      {"huge geometry times scale does not wrap", {{0, 0, kI32Max, kI32Max, 2}}, 1e9, 1e9, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(monitor_at(c.monitors, c.x, c.y), c.expected);
  }
}

TEST(GeometryHints, MinimumAndMaximumAreSetOnlyWhenGiven) {
  struct Case {
    const char* why;
    std::optional<double> min_w, min_h, max_w, max_h;
    GeometryHints expected;
  } cases[] = {
      {"product: minimum only", 390.0, 650.0, std::nullopt, std::nullopt, {Size{390, 650}, std::nullopt}},
      {"nothing given", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
      {"one minimum: the other is the most negative",
       390.0,
       std::nullopt,
       std::nullopt,
       std::nullopt,
       {Size{390, kI32Min}, std::nullopt}},
      {"one maximum: the other is the largest",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       800.0,
       {std::nullopt, Size{kI32Max, 800}}},
      {"fractions round, huge values clamp, NaN is 0",
       390.5,
       std::nan(""),
       1e20,
       700.4,
       {Size{391, 0}, Size{kI32Max, 700}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    context::WindowConfig w;
    w.min_width = c.min_w;
    w.min_height = c.min_h;
    w.max_width = c.max_w;
    w.max_height = c.max_h;
    EXPECT_EQ(geometry_hints(w), c.expected);
  }
}

TEST(ContentMinimum, FollowsTheMinimumHintWithMinusOneForUnconstrainedSides) {
  struct Case {
    const char* why;
    GeometryHints hints;
    std::optional<Size> expected;
  } cases[] = {
      {"product", {Size{390, 650}, std::nullopt}, Size{390, 650}},
      {"no minimum: no request, whatever the maximum", {std::nullopt, Size{800, 600}}, std::nullopt},
      {"a missing side (most negative) is unconstrained", {Size{390, kI32Min}, std::nullopt}, Size{390, -1}},
      {"zero constrains nothing", {Size{0, 650}, std::nullopt}, Size{-1, 650}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(content_minimum(c.hints), c.expected);
  }
}

}  // namespace
}  // namespace orvanel::shell::window
