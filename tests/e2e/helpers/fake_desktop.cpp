// A stand-in for the desktop services a program hands files and addresses
// to, on the session bus.
//
//   fake_desktop [--portal] [--file-manager] [--portal-response=N]
//
// --portal owns org.freedesktop.portal.Desktop with the OpenURI interface
// (version 4): OpenURI, OpenFile and OpenDirectory each answer with their
// Request's path and then emit Response(N, {}) on it (N is 0 unless
// --portal-response says otherwise). --file-manager owns
// org.freedesktop.FileManager1 (ShowItems, ShowFolders, ShowItemProperties).
// Each call is one line on stdout: "OpenURI <uri>", "OpenFile <path>" and
// "OpenDirectory <path>" (the path the descriptor names), "ShowItems <uri>
// ..." (and the same for the other two). Prints "ready" once it owns its
// names; ends on SIGTERM.
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* kPortalIntrospection = R"(<node>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenURI">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="uri" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="OpenDirectory">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="h" name="fd" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

const char* kFileManagerIntrospection = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
    <method name="ShowItems">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
    <method name="ShowItemProperties">
      <arg type="as" name="uris" direction="in"/>
      <arg type="s" name="startup_id" direction="in"/>
    </method>
  </interface>
</node>)";

guint32 portal_response = 0;

void log_line(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The path descriptor `index` of the call's list names.
std::string path_of_descriptor(GDBusMethodInvocation* invocation, gint32 index) {
  GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
  if (fds == nullptr) return "(no descriptor)";
  const int fd = g_unix_fd_list_get(fds, index, nullptr);
  if (fd < 0) return "(no descriptor)";
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  close(fd);
  return n < 0 ? "(unreadable descriptor)" : std::string(target, static_cast<std::size_t>(n));
}

// The Request path a portal gives a call: the caller's unique name without
// its ':' and with '_' for '.', and the caller's handle token.
std::string request_path(const char* sender, GVariant* options) {
  const char* token = "fake";
  g_variant_lookup(options, "handle_token", "&s", &token);
  std::string name = sender + 1;
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return std::string{"/org/freedesktop/portal/desktop/request/"} + name + "/" + token;
}

void on_portal_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  GVariant* options = g_variant_get_child_value(parameters, 2);
  const std::string handle = request_path(sender, options);
  g_variant_unref(options);
  if (std::strcmp(method, "OpenURI") == 0) {
    const gchar* uri = nullptr;
    g_variant_get_child(parameters, 1, "&s", &uri);
    log_line(std::string{"OpenURI "} + uri);
  } else {
    gint32 index = -1;
    g_variant_get_child(parameters, 1, "h", &index);
    log_line(std::string{method} + " " + path_of_descriptor(invocation, index));
  }
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", handle.c_str()));
  g_dbus_connection_emit_signal(bus, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", portal_response, g_variant_new("a{sv}", nullptr)), nullptr);
}

GVariant* on_portal_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                             GError** error, gpointer) {
  if (std::strcmp(property, "version") == 0) return g_variant_new_uint32(4);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", property);
  return nullptr;
}

void on_file_manager_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  std::string line = method;
  GVariantIter* uris = nullptr;
  g_variant_get(parameters, "(as&s)", &uris, nullptr);
  const gchar* uri = nullptr;
  while (g_variant_iter_next(uris, "&s", &uri)) line += std::string{" "} + uri;
  g_variant_iter_free(uris);
  log_line(line);
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

bool serve(GDBusConnection* bus, const char* xml, const char* path, const GDBusInterfaceVTable* vtable,
           const char* name) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
  g_dbus_connection_register_object(bus, path, node->interfaces[0], vtable, nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", name, 4u /* do not queue */),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  if (reply == nullptr) {
    std::fprintf(stderr, "fake_desktop: RequestName %s failed: %s\n", name, error->message);
    g_error_free(error);
    return false;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  if (result != 1) std::fprintf(stderr, "fake_desktop: %s is taken\n", name);
  return result == 1;
}

gboolean on_term(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  bool portal = false;
  bool file_manager = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--portal") == 0) {
      portal = true;
    } else if (std::strcmp(argv[i], "--file-manager") == 0) {
      file_manager = true;
    } else if (std::strncmp(argv[i], "--portal-response=", 18) == 0) {
      portal_response = static_cast<guint32>(std::strtoul(argv[i] + 18, nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: fake_desktop [--portal] [--file-manager] [--portal-response=N]\n");
      return 2;
    }
  }
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "fake_desktop: no session bus: %s\n", error->message);
    return 1;
  }
  static const GDBusInterfaceVTable portal_vtable = {on_portal_call, on_portal_property, nullptr, {}};
  static const GDBusInterfaceVTable file_manager_vtable = {on_file_manager_call, nullptr, nullptr, {}};
  if (portal && !serve(bus, kPortalIntrospection, "/org/freedesktop/portal/desktop", &portal_vtable,
                       "org.freedesktop.portal.Desktop")) {
    return 1;
  }
  if (file_manager && !serve(bus, kFileManagerIntrospection, "/org/freedesktop/FileManager1", &file_manager_vtable,
                             "org.freedesktop.FileManager1")) {
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGTERM, on_term, loop);
  log_line("ready");
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  g_object_unref(bus);
  return 0;
}
