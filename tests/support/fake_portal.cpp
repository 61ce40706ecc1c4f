// A stand-in for the desktop settings portal on the session bus.
//
//   fake_portal [VALUE] [--shape=SHAPE]
//
// Owns org.freedesktop.portal.Desktop and answers Settings.Read for
// ("org.freedesktop.appearance", "color-scheme") with VALUE (default 0) as
// v(v(u)); --shape=plain answers v(u) and --shape=string v(v(s)) instead.
// Settings.ReadAll, which GTK calls inside the engine's sandbox, gets the
// colour scheme too (not logged).
// Every Read is logged on stdout as "Read <namespace> <key>". The control
// method org.orvanel.test.PortalControl.Emit(s namespace, s key, v value)
// emits SettingChanged with those arguments; SIGUSR1 emits the colour-scheme
// change with VALUE. Prints "ready" once the name is owned.
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// GDBus checks incoming argument types against this description before on_call runs, so the
// handler can unpack its parameters without testing them. Replies are checked too: Read's result
// is declared as a bare "v", which is why each of the answer shapes passes.
const char* kIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="ReadAll">
      <arg type="as" name="namespaces" direction="in"/>
      <arg type="a{sa{sv}}" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
  <interface name="org.orvanel.test.PortalControl">
    <method name="Emit">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="in"/>
    </method>
  </interface>
</node>)";

// What the portal answers (VALUE, --shape) and its session-bus connection.
guint32 scheme_value = 0;
// Compared only with "plain" and "string" when a Read is answered; another word, even a misspelt
// one, gives the nested shape.
std::string answer_shape = "nested";
GDBusConnection* bus = nullptr;

// Broadcasts SettingChanged, as the null destination addresses no single client. `parameters` must
// be an "(ssv)" tuple to agree with the declared signal.
void emit(GVariant* parameters) {
  g_dbus_connection_emit_signal(bus, nullptr, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                "SettingChanged", parameters, nullptr);
  // Emitting only queues the message. Waiting for the write here puts the signal on the bus ahead
  // of the reply that Emit sends afterwards.
  g_dbus_connection_flush_sync(bus, nullptr, nullptr);
}

void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(interface, "org.orvanel.test.PortalControl") == 0 && std::strcmp(method, "Emit") == 0) {
    // The signal's message takes a reference of its own.
    emit(parameters);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    return;
  }
  if (std::strcmp(method, "ReadAll") == 0) {
    GVariantBuilder appearance;
    g_variant_builder_init(&appearance, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&appearance, "{sv}", "color-scheme", g_variant_new_uint32(scheme_value));
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&all, "{sa{sv}}", "org.freedesktop.appearance", &appearance);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &all));
    return;
  }
  const gchar* ns = nullptr;
  const gchar* key = nullptr;
  g_variant_get(parameters, "(&s&s)", &ns, &key);
  std::printf("Read %s %s\n", ns, key);
  std::fflush(stdout);
  if (std::strcmp(ns, "org.freedesktop.appearance") != 0 || std::strcmp(key, "color-scheme") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  GVariant* value = nullptr;
  if (answer_shape == "plain") {
    value = g_variant_new_uint32(scheme_value);
  } else if (answer_shape == "string") {
    value = g_variant_new_variant(g_variant_new_string("dark"));
  } else {
    value = g_variant_new_variant(g_variant_new_uint32(scheme_value));
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

// GLib runs this from the main loop and not inside the signal handler, so D-Bus calls are allowed.
// Returning CONTINUE keeps the source for further signals.
gboolean on_usr1(gpointer) {
  emit(g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme_value)));
  return G_SOURCE_CONTINUE;
}

gboolean on_term(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--shape=", 8) == 0) {
      answer_shape = argv[i] + 8;
    } else {
      scheme_value = static_cast<guint32>(std::strtoul(argv[i], nullptr, 10));
    }
  }
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "fake_portal: no session bus: %s\n", error->message);
    return 1;
  }
  // Each registration holds its interface; the node goes with main's scope.
  g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
  for (int i = 0; node->interfaces[i] != nullptr; ++i) {
    g_dbus_connection_register_object(bus, "/org/freedesktop/portal/desktop", node->interfaces[i], &vtable, nullptr,
                                      nullptr, nullptr);
  }
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    std::fprintf(stderr, "fake_portal: RequestName failed: %s\n", error->message);
    return 1;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  if (result != 1) {
    std::fprintf(stderr, "fake_portal: the portal name is taken\n");
    return 1;
  }
  g_autoptr(GMainLoop) loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGUSR1, on_usr1, nullptr);
  g_unix_signal_add(SIGTERM, on_term, loop);
  std::printf("ready\n");
  std::fflush(stdout);
  g_main_loop_run(loop);
  return 0;
}
