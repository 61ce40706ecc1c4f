/*
 * Filters portal setting signals and maps their number to a theme, keeping no state.
 */
#include "shell/window/color_scheme.hpp"

namespace orvanel::shell::window {

context::Theme theme_from_color_scheme(std::uint32_t value) noexcept {
  return value == 1 ? context::Theme::Dark : context::Theme::Light;
}

bool is_color_scheme_change(std::string_view settings_namespace, std::string_view key, bool value_is_uint32) noexcept {
  // The type test matters because theme_from_setting_changed reads the value as uint32 right after
  // a true.
  return settings_namespace == kAppearanceNamespace && key == kColorSchemeKey && value_is_uint32;
}

}  // namespace orvanel::shell::window
