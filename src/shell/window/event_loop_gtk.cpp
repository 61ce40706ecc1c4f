#include "shell/window/event_loop_gtk.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "shell/fatal.hpp"
#include "shell/main_thread_gtk.hpp"
#include "shell/window/color_scheme_gtk.hpp"
#include "shell/window/raw_keyboard_gtk.hpp"

namespace orvanel::shell::window {

namespace {

constexpr const char* kBackendFailure = "Failed to initialize gtk backend!";

[[noreturn]] void backend_failure(std::string_view underlying, SourceLocation where = SourceLocation::here()) {
  std::string message = kBackendFailure;
  message += ": ";
  message += underlying;
  fatal(where, message);
}

void on_activate(GtkApplication*, gpointer data) noexcept {
  static_cast<EventLoop*>(data)->enqueue(StartNotification{});
}

// The token a Wayland launcher gave this launch for bringing its window to
// the front, when it gave no startup id as well. GTK 3 (3.24.38) reads only
// DESKTOP_STARTUP_ID (as the library loads, before main), so this one is
// ours to pass on, until GTK reads XDG_ACTIVATION_TOKEN itself.
std::string& activation_token() {
  static std::string token;
  return token;
}

// Read before GTK starts, which takes DESKTOP_STARTUP_ID out of the
// environment; the token is taken out too, so that the web engine's
// processes do not inherit it.
void take_activation_token() {
  const char* token = std::getenv("XDG_ACTIVATION_TOKEN");
  const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
  if (token != nullptr && *token != '\0' && (startup_id == nullptr || *startup_id == '\0')) {
    activation_token() = token;
  }
  unsetenv("XDG_ACTIVATION_TOKEN");
}

void* connect_session_bus(void*) noexcept {
  // Kept for the process: the application's registration takes this
  // connection, which GIO shares only while someone holds it.
  static GObjectPtr<GDBusConnection> held;
  held.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  return nullptr;
}

// The registration's first step, connecting to the session bus (a socket,
// its authentication and a round trip), runs beside GTK's start, which does
// not use the bus; the registration then finds the connection made, or
// waits for it to be. Not when the launch carries a startup id: GTK takes
// that out of the environment as it starts, which a concurrent look-up of
// the bus's address could then miss (GTK 3.24.38); the exception can go
// once GTK leaves the environment as it is.
void connect_session_bus_early() {
  if (std::getenv("DESKTOP_STARTUP_ID") != nullptr) return;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, connect_session_bus, nullptr) != 0) return;  // registered as before
  pthread_setname_np(thread, "session-bus");
  pthread_detach(thread);
}

}  // namespace

}  // namespace orvanel::shell::window

// The application instance: GTK's own, except that an activation sent to the
// instance already running also carries the launch's Wayland activation
// token, as the startup id the receiving side presents its window with
// (GTK 3 passes on only a DESKTOP_STARTUP_ID: see activation_token).
struct OrvanelApplication {
  GtkApplication parent_instance;
};
struct OrvanelApplicationClass {
  GtkApplicationClass parent_class;
};
G_DEFINE_TYPE(OrvanelApplication, orvanel_application, GTK_TYPE_APPLICATION)

static void orvanel_application_add_platform_data(GApplication* application, GVariantBuilder* builder) noexcept {
  G_APPLICATION_CLASS(orvanel_application_parent_class)->add_platform_data(application, builder);
  const std::string& token = orvanel::shell::window::activation_token();
  if (!token.empty()) {
    g_variant_builder_add(builder, "{sv}", "desktop-startup-id", g_variant_new_string(token.c_str()));
  }
}

static void orvanel_application_class_init(OrvanelApplicationClass* klass) {
  G_APPLICATION_CLASS(klass)->add_platform_data = orvanel_application_add_platform_data;
}

static void orvanel_application_init(OrvanelApplication*) {}

namespace orvanel::shell::window {

namespace {

// The raw keyboard thread may still be inside Xlib when the loop ends; running
// the libraries' exit-time destructors under it crashes now and then. Nothing
// of ours needs them, so flush what was written and leave at once.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

std::unique_ptr<EventLoop> EventLoop::create(int* argc, char*** argv,
                                             const std::optional<std::string>& application_id) {
  if (!shell::on_main_thread()) {
    fatal(SourceLocation::here(),
          "The event loop must be created on the main thread; to create it on another thread, enable the "
          "`any_thread` option when building the event loop.");
  }
  GMainContext* main_context = g_main_context_default();
  if (!g_main_context_acquire(main_context)) backend_failure("main context already acquired by another thread");
  g_main_context_push_thread_default(main_context);

  take_activation_token();
  // Without an identifier the application is not registered on the bus.
  if (application_id) connect_session_bus_early();
  if (!gtk_init_check(argc, argv)) backend_failure("Failed to initialize GTK");
  if (!g_main_context_acquire(main_context)) backend_failure("Failed to acquire default main context");
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* const started = gdk_display_get_default();
  if (!activation_token().empty() && started != nullptr && GDK_IS_WAYLAND_DISPLAY(started)) {
    // This launch's own window is brought to the front with it as well.
    gdk_wayland_display_set_startup_notification_id(started, activation_token().c_str());
  }
#endif

  std::unique_ptr<EventLoop> loop{new EventLoop()};
  // Registering with an identifier asks the session bus for its name: the
  // first launch gets it, a later one becomes the remote of the first. With
  // no session bus GIO registers the instance on its own, as if it had no
  // identifier.
  loop->app_ = adopt(GTK_APPLICATION(g_object_new(orvanel_application_get_type(), "application-id",
                                                  application_id ? application_id->c_str() : nullptr, "flags",
                                                  G_APPLICATION_DEFAULT_FLAGS, nullptr)));
  // The application has no resources of GTK's kind (menus, shortcuts
  // window, icons), so GTK need not look for them: the search would bring in
  // the icon theme, which nothing else here uses, on the way to the window.
  g_application_set_resource_base_path(G_APPLICATION(loop->app_.get()), nullptr);
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(loop->app_.get()), nullptr, &error)) {
    backend_failure(take_error_message(error));
  }
  loop->activate_ = SignalConnection{
      loop->app_.get(), g_signal_connect(loop->app_.get(), "activate", G_CALLBACK(on_activate), loop.get())};

  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    fatal(SourceLocation::here(), "GdkDisplay not found. This usually means `gkt_init` hasn't called yet.");
  }

  EventLoop* self = loop.get();
  start_color_scheme_follower([self](context::Theme theme) {
    apply_theme(theme);
    // Application-wide: it names no window, so no page hears of it.
    self->enqueue(ThemeChanged{theme});
  });
  return loop;
}

void EventLoop::start_raw_keyboard() { start_raw_keyboard_thread(*this, gdk_display_get_default()); }

void EventLoop::enqueue(LoopItem item) {
  std::lock_guard lock{mutex_};
  queue_.push_back(std::move(item));
}

Status EventLoop::post(LoopItem item) {
  if (shell::on_main_thread() && running_) {
    handle(item);
    return ok_status();
  }
  {
    std::lock_guard lock{mutex_};
    if (!accepting_) return Error{kPostFailedMessage};
    queue_.push_back(std::move(item));
  }
  g_main_context_wakeup(g_main_context_default());
  return ok_status();
}

void EventLoop::decide_exit(std::int32_t code) noexcept {
  if (!exit_code_) exit_code_ = code;
}

bool EventLoop::pop(LoopItem& out) {
  std::lock_guard lock{mutex_};
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void EventLoop::handle(LoopItem& item) {
  // Creating the windows at start and closing them run here: a failure
  // swallowed here could leave a process without a window, or with one that
  // never closes.
  try {
    handler_(item);
  } catch (...) {
    fatal_current_exception(SourceLocation::here(), "work on the main loop");
  }
}

void EventLoop::run(Handler handler, std::function<void()> loop_ended) {
  handler_ = std::move(handler);
  if (!g_main_context_acquire(g_main_context_default())) end_process(1);

  GApplication* const application = G_APPLICATION(app_.get());
  g_application_activate(application);
  if (g_application_get_is_remote(application)) {
    // The activation is only queued on the bus connection: written out
    // before the process ends, or the running instance may never hear of it.
    if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
    end_process(0);
  }

  running_ = true;
  for (;;) {
    LoopItem item;
    while (!exit_code_ && pop(item)) handle(item);
    if (exit_code_) break;
    // Sleeps inside GTK until a source is ready or another thread wakes us.
    gtk_main_iteration_do(TRUE);
  }
  running_ = false;
  {
    std::lock_guard lock{mutex_};
    accepting_ = false;
  }
  try {
    if (loop_ended) loop_ended();
  } catch (...) {
    fatal_current_exception(SourceLocation::here(), "the end of the main loop");
  }
  end_process(*exit_code_);
}

}  // namespace orvanel::shell::window
