#include "accessibility.hpp"

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <memory>
#include <thread>

// Straight D-Bus calls to the AT-SPI interfaces, not libatspi: without a main
// loop of its own, libatspi (at-spi2-core 2.46) dispatches incoming events in
// the middle of a call, and a handler that calls again deadlocks. libatspi
// can take over once it no longer does.

namespace e2e {

namespace {

// Gives back the one reference a unique_ptr holds. unique_ptr skips its deleter for null, so a
// failed GLib call can be wrapped directly.
struct Unref {
  void operator()(GDBusConnection* p) const noexcept { g_object_unref(p); }
  void operator()(GVariant* p) const noexcept { g_variant_unref(p); }
};
using Bus = std::unique_ptr<GDBusConnection, Unref>;
using Value = std::unique_ptr<GVariant, Unref>;

// The limit holds for one call, not for a node: info_of() and children() together make up to seven
// calls, so a node that stops answering can cost 21 seconds.
constexpr int kCallTimeoutMs = 3000;
// Together with kMaxNodes this ends a walk over a cyclic or huge tree, since no record of visited
// nodes is kept. The application is depth 0, so 41 levels are read.
constexpr int kMaxDepth = 40;
constexpr std::size_t kMaxNodes = 4000;
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";

// The session's accessibility bus, or null when there is none.
Bus accessibility_bus() {
  Bus session{g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
  if (!session) return nullptr;
  Value reply{g_dbus_connection_call_sync(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                          nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                          nullptr, nullptr)};
  if (!reply) return nullptr;
  const gchar* address = nullptr;
  // "&s" borrows the string from the reply, so reply must stay alive until the connection is made.
  g_variant_get(reply.get(), "(&s)", &address);
  // The message bus flag makes GIO send Hello while connecting; a bus routes no calls for a client
  // that has not done so.
  return Bus{g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr)};
}

// An object's address: a path means something only together with the connection that exports it.
struct Ref {
  std::string bus_name;
  std::string path;
};

// A floating args is consumed by the call, so callers pass g_variant_new() results without freeing
// them. A reply of another type than reply_type counts as a failure and gives null, which lets
// callers unpack a non-null reply without checking its type.
Value call(GDBusConnection* bus, const Ref& ref, const char* interface, const char* method, GVariant* args,
           const char* reply_type) {
  return Value{g_dbus_connection_call_sync(bus, ref.bus_name.c_str(), ref.path.c_str(), interface, method, args,
                                           G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                           nullptr)};
}

std::string string_of(const Value& reply) {
  // Takes "(s)" replies; the text is copied into the result before the caller's temporary reply is
  // freed.
  if (!reply) return "";
  const gchar* text = nullptr;
  g_variant_get(reply.get(), "(&s)", &text);
  return text != nullptr ? text : "";
}

std::string property(GDBusConnection* bus, const Ref& ref, const char* name) {
  const Value reply =
      call(bus, ref, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, name), "(v)");
  if (!reply) return "";
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  // Unpacking "v" hands over a new reference to the inner value, which needs an owner of its own
  // besides reply.
  const Value owned{inner};
  return g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) ? g_variant_get_string(inner, nullptr) : "";
}

std::vector<Ref> children(GDBusConnection* bus, const Ref& ref) {
  std::vector<Ref> out;
  const Value reply = call(bus, ref, kAccessible, "GetChildren", nullptr, "(a(so))");
  if (!reply) return out;
  // The iterator is a separate allocation, freed below, while the strings it yields are borrowed
  // from the reply and copied into each Ref.
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(a(so))", &iter);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_next(iter, "(&s&o)", &name, &path)) out.push_back({name, path});
  g_variant_iter_free(iter);
  return out;
}

bool has_interface(GDBusConnection* bus, const Ref& ref, const char* wanted) {
  const Value reply = call(bus, ref, kAccessible, "GetInterfaces", nullptr, "(as)");
  if (!reply) return false;
  GVariantIter* iter = nullptr;
  g_variant_get(reply.get(), "(as)", &iter);
  bool found = false;
  const gchar* name = nullptr;
  while (g_variant_iter_next(iter, "&s", &name)) found = found || std::string{name} == wanted;
  g_variant_iter_free(iter);
  return found;
}

AccessibleInfo info_of(GDBusConnection* bus, const Ref& ref) {
  AccessibleInfo info;
  info.role = string_of(call(bus, ref, kAccessible, "GetRoleName", nullptr, "(s)"));
  // AT-SPI 2.56 (Debian 13) names the push-button role "button", that of
  // Debian 12 "push button": the tests go by the latter, until Debian 12 is
  // no longer tested.
  if (info.role == "button") info.role = "push button";
  info.name = property(bus, ref, "Name");
  info.description = property(bus, ref, "Description");
  if (const Value states = call(bus, ref, kAccessible, "GetState", nullptr, "(au)")) {
    GVariantIter* iter = nullptr;
    g_variant_get(states.get(), "(au)", &iter);
    guint32 words[2] = {0, 0};
    guint32 word = 0;
    for (int i = 0; i < 2 && g_variant_iter_next(iter, "u", &word); ++i) words[i] = word;
    g_variant_iter_free(iter);
    const auto has = [&](int state) { return (words[state / 32] >> (state % 32)) & 1u; };
    info.focused = has(ATSPI_STATE_FOCUSED);
    info.showing = has(ATSPI_STATE_SHOWING);
    info.sensitive = has(ATSPI_STATE_SENSITIVE);
  }
  if (has_interface(bus, ref, "org.a11y.atspi.Text")) {
    info.text = string_of(call(bus, ref, "org.a11y.atspi.Text", "GetText", g_variant_new("(ii)", 0, -1), "(s)"));
  }
  return info;
}

struct Walk {
  GDBusConnection* bus;
  std::string app_bus_name;
  // Called for each node; true stops the walk.
  std::function<bool(const Ref&, const AccessibleInfo&)> visit;
  std::size_t seen = 0;
  bool stopped = false;

  void node(const Ref& ref, int depth) {
    if (stopped || depth > kMaxDepth || seen >= kMaxNodes) return;
    // A page's accessibles come from its own process, on a connection of its own.
    if (ref.bus_name != app_bus_name) return;
    ++seen;
    if (visit(ref, info_of(bus, ref))) {
      stopped = true;
      return;
    }
    for (const auto& child : children(bus, ref)) {
      if (stopped) return;
      node(child, depth + 1);
    }
  }
};

// Walks the application whose process is `pid`, if it is on the bus.
void walk(pid_t pid, const std::function<bool(GDBusConnection*, const Ref&, const AccessibleInfo&)>& visit) {
  const Bus bus = accessibility_bus();
  if (!bus) return;
  const Ref desktop{"org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root"};
  for (const auto& app : children(bus.get(), desktop)) {
    const Value owner = Value{
        g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", g_variant_new("(s)", app.bus_name.c_str()),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr)};
    if (!owner) continue;
    guint32 owner_pid = 0;
    g_variant_get(owner.get(), "(u)", &owner_pid);
    if (static_cast<pid_t>(owner_pid) != pid) continue;
    GDBusConnection* raw = bus.get();
    Walk w{raw, app.bus_name, [&](const Ref& ref, const AccessibleInfo& info) { return visit(raw, ref, info); }};
    w.node(app, 0);
    return;
  }
}

}  // namespace

std::vector<AccessibleInfo> AccessibleTree::snapshot(pid_t pid) const {
  std::vector<AccessibleInfo> out;
  walk(pid, [&](GDBusConnection*, const Ref&, const AccessibleInfo& info) {
    out.push_back(info);
    return false;
  });
  return out;
}

std::optional<AccessibleInfo> AccessibleTree::wait_for(pid_t pid, const AccessibleMatch& match,
                                                       std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::optional<AccessibleInfo> found;
    walk(pid, [&](GDBusConnection*, const Ref&, const AccessibleInfo& info) {
      if (match(info)) found = info;
      return found.has_value();
    });
    if (found || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

bool AccessibleTree::wait_gone(pid_t pid, const AccessibleMatch& match, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool read = false;
    bool found = false;
    walk(pid, [&](GDBusConnection*, const Ref&, const AccessibleInfo& info) {
      read = true;
      found = match(info);
      return found;
    });
    if (read && !found) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

bool AccessibleTree::activate(pid_t pid, const AccessibleMatch& match, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool done = false;
    walk(pid, [&](GDBusConnection* bus, const Ref& ref, const AccessibleInfo& info) {
      if (!match(info) || !info.sensitive || !has_interface(bus, ref, "org.a11y.atspi.Action")) return false;
      done = static_cast<bool>(call(bus, ref, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", 0), "(b)"));
      return true;
    });
    if (done) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

std::string describe(const std::vector<AccessibleInfo>& tree) {
  std::string out;
  for (const auto& a : tree) {
    out += "  [" + a.role + "] name=\"" + a.name + "\"";
    if (!a.description.empty()) out += " description=\"" + a.description + "\"";
    // Text equal to the name, as a label may have, is left out to keep the line short.
    if (!a.text.empty() && a.text != a.name) out += " text=\"" + a.text + "\"";
    if (a.focused) out += " focused";
    out += "\n";
  }
  return out;
}

}  // namespace e2e
