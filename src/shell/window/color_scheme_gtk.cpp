#include "shell/window/color_scheme_gtk.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "shell/glib_ptr.hpp"
#include "shell/main_thread_gtk.hpp"
#include "shell/window/color_scheme.hpp"

namespace orvanel::shell::window {

namespace {

constexpr gint kPortalTimeoutMs = 5000;
constexpr guint kFollowerWaitSeconds = 5;

std::optional<context::Theme> theme_from_variant_in_variant(GVariant* outer) {
  if (!g_variant_is_of_type(outer, G_VARIANT_TYPE_VARIANT)) return std::nullopt;
  GVariantPtr middle{g_variant_get_variant(outer)};
  if (!g_variant_is_of_type(middle.get(), G_VARIANT_TYPE_VARIANT)) return std::nullopt;
  GVariantPtr inner{g_variant_get_variant(middle.get())};
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return theme_from_color_scheme(g_variant_get_uint32(inner.get()));
}

GDBusConnection* open_session_bus() {
  GCharPtr address{g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
  if (!address) return nullptr;
  return g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

struct Follower {
  std::function<void(context::Theme)> on_change;
};

// The scheme as the follower knows it: its first reading, then each change
// it hears of. Windows take it from here instead of asking the portal
// again, which would hold the main thread for a round trip or more.
struct KnownScheme {
  std::mutex mutex;
  std::condition_variable first_read;
  bool following = false;  // a follower is reading or watching
  bool read = false;       // its first reading is in
  std::optional<context::Theme> theme;
};

// Never destroyed: the follower thread may outlive the statics at exit.
KnownScheme& known_scheme() {
  static auto* known = new KnownScheme;
  return *known;
}

void stop_following() noexcept {
  KnownScheme& known = known_scheme();
  {
    std::lock_guard lock{known.mutex};
    known.following = false;
  }
  known.first_read.notify_all();
}

std::optional<context::Theme> read_on(GDBusConnection* connection) {
  GVariantPtr reply{g_dbus_connection_call_sync(connection, kPortalBusName, kPortalObjectPath, kPortalSettingsInterface,
                                                "Read", g_variant_new("(ss)", kAppearanceNamespace, kColorSchemeKey),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs,
                                                nullptr, nullptr)};
  if (!reply) return std::nullopt;
  return theme_from_read_reply(reply.get());
}

void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data) noexcept {
  const auto theme = theme_from_setting_changed(parameters);
  if (!theme) return;
  {
    KnownScheme& known = known_scheme();
    std::lock_guard lock{known.mutex};
    known.theme = theme;
  }
  std::shared_ptr<Follower> follower = *static_cast<std::shared_ptr<Follower>*>(data);
  try {
    post_to_main_thread([follower = std::move(follower), theme = *theme] {
      try {
        follower->on_change(theme);
      } catch (...) {
        // A failed hand-over is dropped like every warning of the window host.
      }
    });
  } catch (...) {
    // No memory for the hand-over: this change is dropped, the next one comes.
  }
}

gboolean keep_waiting(gpointer) noexcept { return G_SOURCE_CONTINUE; }

void* follow(void* data) noexcept {
  std::unique_ptr<std::shared_ptr<Follower>> follower{static_cast<std::shared_ptr<Follower>*>(data)};
  GMainContextPtr context{g_main_context_new()};
  g_main_context_push_thread_default(context.get());
  {
    // Created with our context as the thread default, so the connection's
    // signals are dispatched here and nowhere else.
    GObjectPtr<GDBusConnection> connection{open_session_bus()};
    if (connection) {
      const guint subscription = g_dbus_connection_signal_subscribe(
          // Only the portal speaks for the desktop: any other program on the
          // bus could otherwise flip the application's theme.
          connection.get(), kPortalBusName, kPortalSettingsInterface, "SettingChanged", nullptr, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed, follower.get(), nullptr);
      // Read once subscribed, so that no change falls between the two.
      const auto theme = read_on(connection.get());
      KnownScheme& known = known_scheme();
      {
        std::lock_guard lock{known.mutex};
        known.theme = theme;
        known.read = true;
      }
      known.first_read.notify_all();
      // Bounded waits: a wake-up every few seconds even when nothing arrives.
      GSourcePtr tick{g_timeout_source_new_seconds(kFollowerWaitSeconds)};
      g_source_set_callback(tick.get(), keep_waiting, nullptr, nullptr);
      g_source_attach(tick.get(), context.get());
      while (!g_dbus_connection_is_closed(connection.get())) g_main_context_iteration(context.get(), TRUE);
      g_source_destroy(tick.get());
      g_dbus_connection_signal_unsubscribe(connection.get(), subscription);
    }
  }
  stop_following();
  g_main_context_pop_thread_default(context.get());
  return nullptr;
}

}  // namespace

std::optional<context::Theme> theme_from_read_reply(GVariant* reply) {
  if (reply == nullptr || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return std::nullopt;
  GVariantPtr outer{g_variant_get_child_value(reply, 0)};
  return theme_from_variant_in_variant(outer.get());
}

std::optional<context::Theme> theme_from_setting_changed(GVariant* parameters) {
  if (parameters == nullptr || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return std::nullopt;
  const gchar* settings_namespace = nullptr;
  const gchar* key = nullptr;
  GVariant* raw_value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &settings_namespace, &key, &raw_value);
  GVariantPtr value{raw_value};
  const bool is_uint32 = g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32);
  if (!is_color_scheme_change(settings_namespace, key, is_uint32)) return std::nullopt;
  return theme_from_color_scheme(g_variant_get_uint32(value.get()));
}

std::optional<context::Theme> read_color_scheme() {
  GObjectPtr<GDBusConnection> connection{open_session_bus()};
  if (!connection) return std::nullopt;
  const auto theme = read_on(connection.get());
  g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
  return theme;
}

std::optional<context::Theme> desktop_color_scheme() {
  KnownScheme& known = known_scheme();
  {
    std::unique_lock lock{known.mutex};
    if (known.following) {
      // The follower's own read is bounded by the portal's time-out.
      const auto bound = std::chrono::milliseconds{kPortalTimeoutMs} + std::chrono::seconds{1};
      known.first_read.wait_for(lock, bound, [&known] { return known.read || !known.following; });
      if (known.following) return known.read ? known.theme : std::nullopt;
    }
  }
  return read_color_scheme();
}

void apply_theme(context::Theme theme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  g_object_set(settings, "gtk-application-prefer-dark-theme", theme == context::Theme::Dark ? TRUE : FALSE, nullptr);
}

void start_color_scheme_follower(std::function<void(context::Theme)> on_change) {
  auto* follower = new std::shared_ptr<Follower>(std::make_shared<Follower>(Follower{std::move(on_change)}));
  KnownScheme& known = known_scheme();
  {
    std::lock_guard lock{known.mutex};
    known.following = true;
    known.read = false;
  }
  pthread_t thread;
  if (pthread_create(&thread, nullptr, follow, follower) != 0) {
    delete follower;  // the loop carries on without a follower
    stop_following();
    return;
  }
  pthread_setname_np(thread, "theme-follower");
  pthread_detach(thread);
}

}  // namespace orvanel::shell::window
