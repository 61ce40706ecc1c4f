#pragma once

// The desktop's colour-scheme preference through the settings portal. Glue.

#include <glib.h>

#include <functional>
#include <optional>

#include "context/config.hpp"

namespace orvanel::shell::window {

// Decodes the reply of the portal's Read, "(v)" whose variant holds a variant
// that holds a uint32. Any other shape gives nothing. `reply` is borrowed.
std::optional<context::Theme> theme_from_read_reply(GVariant* reply);

// Decodes SettingChanged's "(ssv)" arguments; nothing unless it is a
// colour-scheme change with a uint32 value. `parameters` is borrowed.
std::optional<context::Theme> theme_from_setting_changed(GVariant* parameters);

// Reads the preference over the session bus, waiting at most 5 seconds.
// Nothing when there is no bus, no portal, a time-out or another reply shape.
// Blocking; any thread (what desktop_color_scheme() falls back on).
std::optional<context::Theme> read_color_scheme();

// The preference as the follower knows it (its first reading, waited for
// if still on its way, then every change it heard of); without a follower,
// read_color_scheme(). Any thread.
std::optional<context::Theme> desktop_color_scheme();

// Sets GtkSettings' "gtk-application-prefer-dark-theme". Main thread only.
void apply_theme(context::Theme theme);

// Starts the follower thread: its own session-bus connection and main
// context, watching SettingChanged. Each colour-scheme change runs
// `on_change` on the default main context (the main thread). Returns at
// once; a missing bus ends the thread silently. Any thread. The follower
// reads the preference once it is subscribed: desktop_color_scheme().
void start_color_scheme_follower(std::function<void(context::Theme)> on_change);

}  // namespace orvanel::shell::window
