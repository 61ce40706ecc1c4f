#include "shell/window/color_scheme.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace orvanel::shell::window {
namespace {

TEST(ColorScheme, OnlyOneMeansDark) {
  EXPECT_EQ(theme_from_color_scheme(1), context::Theme::Dark);
  for (std::uint32_t v : {0u, 2u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(v);
    EXPECT_EQ(theme_from_color_scheme(v), context::Theme::Light);
  }
}

TEST(ColorScheme, FollowsOnlyTheAppearanceColourSchemeWithAUint32) {
  struct Case {
    const char* why;
    const char* ns;
    const char* key;
    bool is_uint32;
    bool follow;
  } cases[] = {
      {"the change we follow", "org.freedesktop.appearance", "color-scheme", true, true},
      {"another key", "org.freedesktop.appearance", "accent-color", true, false},
      {"another namespace", "org.gnome.desktop.interface", "color-scheme", true, false},
      {"another value type", "org.freedesktop.appearance", "color-scheme", false, false},
      {"prefix is not enough", "org.freedesktop.appearance.x", "color-scheme", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(is_color_scheme_change(c.ns, c.key, c.is_uint32), c.follow);
  }
}

}  // namespace
}  // namespace orvanel::shell::window
