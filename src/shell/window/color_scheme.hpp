#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "context/config.hpp"

namespace orvanel::shell::window {

// The settings portal's colour-scheme number: 1 prefers dark, anything else
// (0 no preference, 2 prefer light, unknown values) is light. Pure.
context::Theme theme_from_color_scheme(std::uint32_t value) noexcept;

// Whether a SettingChanged signal is a colour-scheme change we follow: the
// appearance namespace, the colour-scheme key and a value that holds an
// unsigned 32-bit number. Pure.
bool is_color_scheme_change(std::string_view settings_namespace, std::string_view key, bool value_is_uint32) noexcept;

inline constexpr const char* kPortalBusName = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalObjectPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kPortalSettingsInterface = "org.freedesktop.portal.Settings";
inline constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
inline constexpr const char* kColorSchemeKey = "color-scheme";

}  // namespace orvanel::shell::window
