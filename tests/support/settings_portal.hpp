#pragma once

// The stand-in settings portal (fake_portal.cpp beside this file), for the
// tests that play the desktop's colour-scheme preference: the glue's units
// and the end-to-end tests. A target that includes this defines
// FAKE_PORTAL_BINARY, the built program's path.

#include <gio/gio.h>

#include <cstdint>
#include <string>

#include "process.hpp"

namespace testsupport {

// Starts the portal on the session bus of this process's environment,
// answering `value` for the colour scheme (in the reply shape `shape`, see
// fake_portal.cpp, when given); it prints "ready" once it owns its name, and
// "Read <namespace> <key>" for each Read.
inline Process launch_portal(std::uint32_t value, const std::string& shape = {}) {
  LaunchOptions options;
  options.args = {std::to_string(value)};
  if (!shape.empty()) options.args.push_back("--shape=" + shape);
  options.capture_stdout = true;
  return Process::launch(FAKE_PORTAL_BINARY, options);
}

// Asks the portal to emit SettingChanged with `arguments` (a floating
// "(ssv)" value), over a connection of its own; true once it has.
inline bool emit_setting(GVariant* arguments) {
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  g_autoptr(GDBusConnection) bus =
      address == nullptr ? nullptr
                         : g_dbus_connection_new_for_address_sync(
                               address,
                               static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                               nullptr, nullptr, nullptr);
  if (bus == nullptr) {
    g_variant_unref(g_variant_ref_sink(arguments));
    return false;
  }
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", "org.orvanel.test.PortalControl",
      "Emit", arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  return reply != nullptr;
}

// Emits the colour-scheme change to `value`.
inline bool emit_color_scheme(std::uint32_t value) {
  return emit_setting(
      g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(value)));
}

}  // namespace testsupport
