#include "shell/desktop/open_gtk.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/desktop/file_types.hpp"
#include "shell/fatal.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/main_thread_gtk.hpp"
#include "support/unique_fd.hpp"

namespace orvanel::shell::desktop {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kOpenUriInterface = "org.freedesktop.portal.OpenURI";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr const char* kBusName = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";

// A service that has not answered by then is taken as absent and the next
// way is tried. It bounds the call only: the portal's Response may come much
// later, after the user has picked a program in its chooser.
constexpr gint kCallTimeoutMs = 5000;

struct Operation;
using OperationPtr = std::shared_ptr<Operation>;

// One way of handing the target over. It either finishes the operation or
// advances to the next way, now or from a later callback.
using Step = void (*)(const OperationPtr&);

// A signal subscription on a bus connection, ended when this owner goes or
// is reset. GDBus frees the subscription's data (a reference to the
// operation) once no callback can run any more.
class Subscription {
 public:
  Subscription() noexcept = default;
  Subscription(GDBusConnection* bus, guint id) noexcept : bus_{retain(bus)}, id_{id} {}
  Subscription(Subscription&& o) noexcept : bus_{std::move(o.bus_)}, id_{std::exchange(o.id_, 0)} {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      reset();
      bus_ = std::move(o.bus_);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  ~Subscription() { reset(); }

  void reset() noexcept {
    if (id_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), id_);
    id_ = 0;
    bus_.reset();
  }

 private:
  GObjectPtr<GDBusConnection> bus_;
  guint id_ = 0;
};

// One hand-off, from its call to its report. Shared by the callbacks that
// are pending for it; the portal's subscriptions keep it alive while it waits
// for the user, and are ended when it finishes.
struct Operation {
  std::string target;         // the address, or the file's path
  std::string parent_window;  // the portal's name for the window it comes from
  guint32 event_time = GDK_CURRENT_TIME;
  GObjectPtr<GdkDisplay> display;  // for GIO's launch context; may be null
  HandedCallback done;

  std::vector<Step> steps;
  std::size_t next_step = 0;
  bool finished = false;

  GObjectPtr<GDBusConnection> bus;  // null without a session bus
  std::string request_path;         // the portal's Request for this hand-off
  Subscription response;
  Subscription portal_gone;

  // What GIO is launching: the URI, and the list GIO is given it in.
  std::string launch_uri;
  GList launch_uris{};
};

// A reference to `op` for a C callback's data.
gpointer hold(const OperationPtr& op) { return new OperationPtr(op); }

// Takes back the reference an async call's callback was given.
OperationPtr take(gpointer data) noexcept {
  std::unique_ptr<OperationPtr> held{static_cast<OperationPtr*>(data)};
  return std::move(*held);
}

void release(gpointer data) noexcept { delete static_cast<OperationPtr*>(data); }

// Reports once; whatever comes after (a late Response, a reply after a
// Response) finds the operation finished. The bus goes with the report:
// nothing of ours holds the connection once the hand-off is over.
// A report that throws is a fatal stop, as any work on the main loop.
void finish(const OperationPtr& op, Handed handed) noexcept {
  if (op->finished) return;
  op->finished = true;
  op->response.reset();
  op->portal_gone.reset();
  op->bus.reset();
  HandedCallback done = std::move(op->done);
  if (!done) return;
  try {
    done(handed);
  } catch (...) {
    fatal_current_exception(SourceLocation::here(), "the report of a desktop hand-off");
  }
}

// Runs a callback's work; whatever it throws (no memory, say) ends the
// hand-off as failed instead of unwinding into GLib.
template <class Work>
void guarded(const OperationPtr& op, Work&& work) noexcept {
  try {
    work();
  } catch (...) {
    finish(op, Handed::Failed);
  }
}

void advance(const OperationPtr& op) noexcept {
  guarded(op, [&op] {
    if (op->finished) return;
    if (op->next_step == op->steps.size()) return finish(op, Handed::NoHandler);
    op->steps[op->next_step++](op);
  });
}

// The portal's name for `parent`, so that its dialogs sit over our window:
// "x11:<XID in hex>" on X11, nothing elsewhere (a Wayland handle would have
// to be exported for the dialog's lifetime; the portal manages without).
std::string portal_parent_window(GtkWindow* parent) {
#ifdef GDK_WINDOWING_X11
  GdkWindow* window = parent != nullptr ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) {
    GCharPtr handle{g_strdup_printf("x11:%lx", static_cast<unsigned long>(gdk_x11_window_get_xid(window)))};
    return handle.get();
  }
#endif
  return {};
}

void start(GtkWindow* parent, const std::string& target, HandedCallback done, std::vector<Step> steps) {
  assert_main_thread();
  auto op = std::make_shared<Operation>();
  op->target = target;
  op->parent_window = portal_parent_window(parent);
  // Inside the click that asked for it, this lets the program that starts
  // take the focus.
  op->event_time = gtk_get_current_event_time();
  op->display = retain(parent != nullptr ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default());
  op->done = std::move(done);
  op->steps = std::move(steps);
  advance(op);
}

// ---- The session bus -------------------------------------------------------

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) noexcept {
  OperationPtr op = take(data);
  // Without a bus the D-Bus ways pass on at once and GIO's remain.
  op->bus = adopt(g_bus_get_finish(result, nullptr));
  advance(op);
}

void connect_session_bus(const OperationPtr& op) { g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, hold(op)); }

Subscription subscribe(const OperationPtr& op, const char* sender, const char* interface, const char* member,
                       const char* path, const char* arg0, GDBusSignalCallback callback) {
  gpointer data = hold(op);
  const guint id = g_dbus_connection_signal_subscribe(op->bus.get(), sender, interface, member, path, arg0,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, callback, data, release);
  return Subscription{op->bus.get(), id};
}

// ---- The portal --------------------------------------------------------------
//
// Each call answers at once with the path of a Request object, whose
// Response signal carries the outcome later. The path is known beforehand
// from our unique name and the handle token we choose, so the subscription is
// in place before the call and no Response can slip past it.

std::string request_path(const char* unique_name, const std::string& token) {
  std::string sender = unique_name != nullptr ? unique_name : "";
  if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return std::string{kPortalPath} + "/request/" + sender + "/" + token;
}

std::string next_token() {
  static unsigned count = 0;
  return "orvanel" + std::to_string(++count);
}

// 0: the program took it; 1: the user closed the portal's chooser, which
// needs no word from us; 2 and anything else: it failed.
void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) noexcept {
  // A copy: finishing ends the subscription, which frees `data`.
  OperationPtr op = *static_cast<OperationPtr*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  guint32 response = 2;
  g_variant_get_child(parameters, 0, "u", &response);
  finish(op, response <= 1 ? Handed::Yes : Handed::Failed);
}

// A portal that leaves the bus with the request pending will never answer it.
void on_portal_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, gpointer data) noexcept {
  OperationPtr op = *static_cast<OperationPtr*>(data);
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
  const gchar* new_owner = nullptr;
  g_variant_get_child(parameters, 2, "&s", &new_owner);
  if (*new_owner == '\0') finish(op, Handed::Failed);
}

void on_request_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  OperationPtr op = take(data);
  GVariantPtr reply{
      g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), nullptr, result, nullptr)};
  if (op->finished) return;  // its Response came first
  if (!reply) {
    // No portal, one without this interface or method (a settings-only
    // portal), or no answer in time: the next way.
    op->response.reset();
    return advance(op);
  }
  guarded(op, [&] {
    const gchar* handle = nullptr;
    g_variant_get(reply.get(), "(&o)", &handle);
    if (op->request_path != handle) {
      // A portal that names its requests otherwise: listen there instead.
      op->request_path = handle;
      op->response = subscribe(op, kPortalName, kRequestInterface, "Response", handle, nullptr, on_response);
    }
    op->portal_gone =
        subscribe(op, kBusName, kBusName, "NameOwnerChanged", kBusPath, kPortalName, on_portal_owner_changed);
  });
}

// Calls the OpenURI interface's `method`: OpenURI with the target as its
// URI, or, given `fds`, OpenFile or OpenDirectory with the descriptor at
// `fd_index` of them.
void portal_request(const OperationPtr& op, const char* method, GUnixFDList* fds, gint fd_index) {
  const std::string token = next_token();
  op->request_path = request_path(g_dbus_connection_get_unique_name(op->bus.get()), token);
  op->response =
      subscribe(op, kPortalName, kRequestInterface, "Response", op->request_path.c_str(), nullptr, on_response);

  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  GVariant* parameters = fds != nullptr
                             ? g_variant_new("(sha{sv})", op->parent_window.c_str(), fd_index, &options)
                             : g_variant_new("(ssa{sv})", op->parent_window.c_str(), op->target.c_str(), &options);
  // Without NO_AUTO_START: a portal that is not running but can be
  // activated is started by the bus for this call; where there is none, the
  // bus says so at once.
  g_dbus_connection_call_with_unix_fd_list(op->bus.get(), kPortalName, kPortalPath, kOpenUriInterface, method,
                                           parameters, G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                           fds, nullptr, on_request_reply, hold(op));
}

// The portal takes files as descriptors, not paths: it may run outside our
// view of the file system. O_PATH: the file is only named, never read.
void portal_request_for_file(const OperationPtr& op, const char* method) {
  if (!op->bus) return advance(op);
  const support::UniqueFd fd{open(op->target.c_str(), O_PATH | O_CLOEXEC)};
  auto fds = adopt(g_unix_fd_list_new());
  const gint index = fd ? g_unix_fd_list_append(fds.get(), fd.get(), nullptr) : -1;
  // A file that cannot be named goes to GIO, which reports why.
  if (index < 0) return advance(op);
  portal_request(op, method, fds.get(), index);
}

void portal_open_uri(const OperationPtr& op) {
  if (!op->bus) return advance(op);
  portal_request(op, "OpenURI", nullptr, 0);
}

void portal_open_file(const OperationPtr& op) { portal_request_for_file(op, "OpenFile"); }

void portal_open_directory(const OperationPtr& op) { portal_request_for_file(op, "OpenDirectory"); }

// ---- The file manager ------------------------------------------------------

std::string file_uri(const std::string& path) {
  auto file = adopt(g_file_new_for_path(path.c_str()));
  GCharPtr uri{g_file_get_uri(file.get())};
  return uri.get();
}

void on_show_items_reply(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  OperationPtr op = take(data);
  GVariantPtr reply{g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)};
  if (reply) return finish(op, Handed::Yes);
  advance(op);
}

void file_manager_show_items(const OperationPtr& op) {
  if (!op->bus) return advance(op);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE_STRING_ARRAY);
  g_variant_builder_add(&uris, "s", file_uri(op->target).c_str());
  // Started by the bus when it can be activated, as the portal is.
  g_dbus_connection_call(op->bus.get(), kFileManagerName, kFileManagerPath, kFileManagerName, "ShowItems",
                         g_variant_new("(ass)", &uris, ""), G_VARIANT_TYPE_UNIT, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                         nullptr, on_show_items_reply, hold(op));
}

// ---- GIO's default handlers ----------------------------------------------------

void on_launched(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  OperationPtr op = take(data);
  const bool launched = g_app_info_launch_uris_finish(G_APP_INFO(source), result, nullptr);
  finish(op, launched ? Handed::Yes : Handed::Failed);
}

void launch(const OperationPtr& op, GAppInfo* app, std::string uri) {
  GObjectPtr<GAppLaunchContext> context;
  if (op->display) {
    GdkAppLaunchContext* gdk_context = gdk_display_get_app_launch_context(op->display.get());
    gdk_app_launch_context_set_timestamp(gdk_context, op->event_time);
    context = adopt(G_APP_LAUNCH_CONTEXT(gdk_context));
  }
  op->launch_uri = std::move(uri);
  op->launch_uris = GList{op->launch_uri.data(), nullptr, nullptr};
  g_app_info_launch_uris_async(app, &op->launch_uris, context.get(), nullptr, on_launched, hold(op));
}

void gio_open_address(const OperationPtr& op) {
  GCharPtr scheme{g_uri_parse_scheme(op->target.c_str())};
  auto app = adopt(scheme ? g_app_info_get_default_for_uri_scheme(scheme.get()) : nullptr);
  if (!app) return finish(op, Handed::NoHandler);
  launch(op, app.get(), op->target);
}

void on_file_type(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  OperationPtr op = take(data);
  guarded(op, [&] {
    GFile* file = G_FILE(source);
    auto info = adopt(g_file_query_info_finish(file, result, nullptr));
    if (!info) return finish(op, Handed::Failed);  // gone, or not ours to read
    const char* type = g_file_info_get_content_type(info.get());
    auto app = adopt(type != nullptr ? g_app_info_get_default_for_type(type, FALSE) : nullptr);
    if (!app) return finish(op, Handed::NoHandler);
    GCharPtr uri{g_file_get_uri(file)};
    launch(op, app.get(), uri.get());
  });
}

void gio_open_file(const OperationPtr& op) {
  auto file = adopt(g_file_new_for_path(op->target.c_str()));
  g_file_query_info_async(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                          G_PRIORITY_DEFAULT, nullptr, on_file_type, hold(op));
}

// The folder opened, without the file selected: GIO knows no more.
void gio_open_folder(const OperationPtr& op) {
  auto file = adopt(g_file_new_for_path(op->target.c_str()));
  auto folder = adopt(g_file_get_parent(file.get()));
  auto app = adopt(g_app_info_get_default_for_type("inode/directory", FALSE));
  if (!app) return finish(op, Handed::NoHandler);
  GCharPtr uri{g_file_get_uri(folder ? folder.get() : file.get())};
  launch(op, app.get(), uri.get());
}

}  // namespace

void open_address(GtkWindow* parent, const std::string& uri, HandedCallback done) {
  start(parent, uri, std::move(done), {connect_session_bus, portal_open_uri, gio_open_address});
}

void open_file(GtkWindow* parent, const std::string& path, HandedCallback done) {
  start(parent, path, std::move(done), {connect_session_bus, portal_open_file, gio_open_file});
}

void file_runs_code(const std::string& path, std::function<void(bool)> done) {
  assert_main_thread();
  auto file = adopt(g_file_new_for_path(path.c_str()));
  g_file_query_info_async(
      file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, G_PRIORITY_DEFAULT,
      nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
        std::unique_ptr<std::function<void(bool)>> report{static_cast<std::function<void(bool)>*>(data)};
        auto info = adopt(g_file_query_info_finish(G_FILE(source), result, nullptr));
        const char* type = info ? g_file_info_get_content_type(info.get()) : nullptr;
        try {
          const bool runs = type == nullptr || runs_code_when_opened(type, [type](std::string_view ancestor) {
                              return g_content_type_is_a(type, std::string{ancestor}.c_str()) != FALSE;
                            });
          if (*report) (*report)(runs);
        } catch (...) {
          fatal_current_exception(SourceLocation::here(), "the report of a file's type");
        }
      },
      new std::function<void(bool)>(std::move(done)));
}

void show_in_folder(GtkWindow* parent, const std::string& path, HandedCallback done) {
  start(parent, path, std::move(done),
        {connect_session_bus, file_manager_show_items, portal_open_directory, gio_open_folder});
}

}  // namespace orvanel::shell::desktop
