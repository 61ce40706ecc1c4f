#pragma once

// Launches of the program that share a session bus meet there: one that
// starts while its name is still owned hands over to the running instance.
// Tests and benchmarks that start it again and again wait for the name to be
// free first.

#include <gio/gio.h>

#include <chrono>
#include <string>
#include <thread>

namespace testsupport {

inline constexpr const char* kApplicationBusName = "com.kestrandllc.orvanel";

// Waits until nobody owns `name` on the session bus of this process's
// environment; true when free (or when there is no bus), false at the deadline.
inline bool wait_bus_name_free(const std::string& name = kApplicationBusName,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return true;
  // Ours ends with the process, not with the bus.
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  bool free = false;
  for (const auto deadline = std::chrono::steady_clock::now() + timeout;;) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = TRUE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    if (!owned) {
      free = true;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  g_object_unref(bus);
  return free;
}

}  // namespace testsupport
