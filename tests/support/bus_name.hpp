#pragma once

// Names on a session bus. Launches of the program that share a session bus
// meet there: one that starts while its name is still owned hands over to the
// running instance. Tests and benchmarks that start it again and again wait
// for the name to be free first.

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace testsupport {

inline constexpr const char* kApplicationBusName = "com.kestrandllc.orvanel";

// Whether `name` has an owner on `bus`; nothing when the bus does not answer.
inline std::optional<bool> bus_name_owned(GDBusConnection* bus, const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return std::nullopt;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// The same on the bus at `address`, over a connection of its own; nothing
// when the bus cannot be reached.
inline std::optional<bool> bus_name_owned(const std::string& address, const std::string& name) {
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (bus == nullptr) return std::nullopt;
  const auto owned = bus_name_owned(bus, name);
  g_object_unref(bus);
  return owned;
}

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
    // A bus that does not answer counts as owned: the wait goes on.
    if (!bus_name_owned(bus, name).value_or(true)) {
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
