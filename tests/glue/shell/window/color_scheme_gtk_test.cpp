// The colour-scheme reader and follower against a stand-in portal on a
// private session bus of their own (GTestDBus starts a dbus-daemon).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shell/glib_ptr.hpp"
#include "shell/window/color_scheme_gtk.hpp"

namespace orvanel::shell::window {
namespace {

using context::Theme;
using namespace std::chrono_literals;

GVariantPtr parse(const char* text) { return GVariantPtr{g_variant_ref_sink(g_variant_new_parsed(text))}; }

TEST(ColorSchemeReply, DecodesOnlyAUint32InsideAVariantInsideAVariant) {
  struct Case {
    const char* why;
    const char* reply;
    std::optional<Theme> theme;
  } cases[] = {
      {"1 is dark", "(<<uint32 1>>,)", Theme::Dark},
      {"0 is light", "(<<uint32 0>>,)", Theme::Light},
      {"2 is light", "(<<uint32 2>>,)", Theme::Light},
      {"one level of variant is another shape", "(<uint32 1>,)", std::nullopt},
      {"a string inside", "(<<'dark'>>,)", std::nullopt},
      {"a signed number inside", "(<<int32 1>>,)", std::nullopt},
      {"three levels", "(<<<uint32 1>>>,)", std::nullopt},
      {"not a tuple of one variant", "(<<uint32 1>>, 'x')", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(theme_from_read_reply(parse(c.reply).get()), c.theme);
  }
  EXPECT_EQ(theme_from_read_reply(nullptr), std::nullopt);
}

TEST(ColorSchemeSignal, DecodesTheAppearanceColourSchemeOnly) {
  struct Case {
    const char* why;
    const char* arguments;
    std::optional<Theme> theme;
  } cases[] = {
      {"dark", "('org.freedesktop.appearance', 'color-scheme', <uint32 1>)", Theme::Dark},
      {"no preference", "('org.freedesktop.appearance', 'color-scheme', <uint32 0>)", Theme::Light},
      {"prefer light", "('org.freedesktop.appearance', 'color-scheme', <uint32 2>)", Theme::Light},
      {"other key", "('org.freedesktop.appearance', 'contrast', <uint32 1>)", std::nullopt},
      {"other namespace", "('org.gnome.desktop.interface', 'color-scheme', <uint32 1>)", std::nullopt},
      {"value of another type", "('org.freedesktop.appearance', 'color-scheme', <int32 1>)", std::nullopt},
      {"value wrapped once more", "('org.freedesktop.appearance', 'color-scheme', <<uint32 1>>)", std::nullopt},
      {"wrong argument types", "('org.freedesktop.appearance', 'color-scheme', uint32 1)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(theme_from_setting_changed(parse(c.arguments).get()), c.theme);
  }
}

// A settings portal served from its own thread and main context.
class FakePortal {
 public:
  explicit FakePortal(GVariant* read_value) : value_{g_variant_ref_sink(read_value)} {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock{mutex_};
    ready_cv_.wait_for(lock, 10s, [this] { return ready_; });
  }
  ~FakePortal() {
    if (context_) {
      g_main_context_invoke(
          context_,
          [](gpointer p) noexcept -> gboolean {
            static_cast<FakePortal*>(p)->stop_ = true;
            return G_SOURCE_REMOVE;
          },
          this);
    }
    thread_.join();
  }
  bool ready() const { return owned_; }
  int reads() const { return reads_; }

  void emit(const char* arguments) {
    g_dbus_connection_emit_signal(connection_.get(), nullptr, "/org/freedesktop/portal/desktop",
                                  "org.freedesktop.portal.Settings", "SettingChanged", g_variant_new_parsed(arguments),
                                  nullptr);
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer self) noexcept {
    auto* portal = static_cast<FakePortal*>(self);
    ++portal->reads_;
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", portal->value_.get()));
  }

  void serve() {
    GMainContextPtr context{g_main_context_new()};
    g_main_context_push_thread_default(context.get());
    GCharPtr address{g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
    connection_ = adopt(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    std::unique_ptr<GDBusNodeInfo, CFree<g_dbus_node_info_unref>> node{g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.portal.Settings'><method name='Read'>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='v' direction='out'/>"
        "</method></interface></node>",
        nullptr)};
    static const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
    if (connection_) {
      g_dbus_connection_register_object(connection_.get(), "/org/freedesktop/portal/desktop", node->interfaces[0],
                                        &vtable, this, nullptr, nullptr);
      GVariantPtr reply{g_dbus_connection_call_sync(
          connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
          5000, nullptr, nullptr)};
      guint32 result = 0;
      if (reply) g_variant_get(reply.get(), "(u)", &result);
      owned_ = result == 1;
    }
    {
      std::lock_guard lock{mutex_};
      context_ = context.get();
      ready_ = true;
    }
    ready_cv_.notify_all();
    while (!stop_) g_main_context_iteration(context.get(), TRUE);
    if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    connection_.reset();
    g_main_context_pop_thread_default(context.get());
  }

  GVariantPtr value_;
  GObjectPtr<GDBusConnection> connection_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_cv_;
  bool ready_ = false;
  GMainContext* context_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<bool> owned_{false};
  std::atomic<int> reads_{0};
};

class ColorSchemeBus : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
    g_test_dbus_up(bus_.get());
  }
  void TearDown() override { g_test_dbus_down(bus_.get()); }

  // Runs the default main context until `done` or the deadline.
  static bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  GObjectPtr<GTestDBus> bus_;
};

TEST_F(ColorSchemeBus, ReadGivesThePortalsPreference) {
  struct Case {
    const char* why;
    const char* value;
    std::optional<Theme> theme;
  } cases[] = {
      {"1 prefers dark", "<uint32 1>", Theme::Dark},
      {"0 no preference", "<uint32 0>", Theme::Light},
      {"2 prefers light", "<uint32 2>", Theme::Light},
      {"a reply of another shape", "uint32 1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    FakePortal portal{g_variant_new_parsed(c.value)};
    ASSERT_TRUE(portal.ready());
    EXPECT_EQ(read_color_scheme(), c.theme);
    EXPECT_EQ(portal.reads(), 1);
  }
}

TEST_F(ColorSchemeBus, ReadWithoutPortalGivesNothing) { EXPECT_EQ(read_color_scheme(), std::nullopt); }

TEST_F(ColorSchemeBus, FollowerHandsColourSchemeChangesToTheMainContextAndIgnoresOthers) {
  FakePortal portal{g_variant_new_parsed("<uint32 0>")};
  ASSERT_TRUE(portal.ready());
  std::vector<Theme> seen;
  start_color_scheme_follower([&seen](Theme theme) { seen.push_back(theme); });

  // The follower subscribes on its own thread: repeat until it hears one.
  const char* dark = "('org.freedesktop.appearance', 'color-scheme', <uint32 1>)";
  const char* light = "('org.freedesktop.appearance', 'color-scheme', <uint32 2>)";
  ASSERT_TRUE(run_until(
      [&] {
        if (seen.empty()) portal.emit(dark);
        return !seen.empty();
      },
      10s));
  // A fence: whatever the repetitions delivered arrives before it.
  portal.emit(light);
  ASSERT_TRUE(run_until([&] { return seen.back() == Theme::Light; }, 5s));
  seen.clear();

  portal.emit("('org.freedesktop.appearance', 'contrast', <uint32 1>)");
  portal.emit("('org.gnome.desktop.interface', 'color-scheme', <uint32 1>)");
  portal.emit("('org.freedesktop.appearance', 'color-scheme', <'dark'>)");
  portal.emit("('org.freedesktop.appearance', 'color-scheme', <int32 1>)");
  portal.emit("('org.freedesktop.appearance', 'color-scheme', <uint32 0>)");
  ASSERT_TRUE(run_until([&] { return !seen.empty(); }, 5s));
  EXPECT_EQ(seen, std::vector<Theme>{Theme::Light}) << "only the last signal is a colour-scheme change";

  portal.emit(dark);
  portal.emit(light);
  ASSERT_TRUE(run_until([&] { return seen.size() >= 3; }, 5s));
  EXPECT_EQ(seen, (std::vector<Theme>{Theme::Light, Theme::Dark, Theme::Light}));
  seen.clear();

  // The same signal from a program that is not the portal changes nothing.
  GCharPtr address{g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
  auto impostor = adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  ASSERT_TRUE(impostor);
  g_dbus_connection_emit_signal(impostor.get(), nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged", g_variant_new_parsed(dark),
                                nullptr);
  g_dbus_connection_flush_sync(impostor.get(), nullptr, nullptr);
  portal.emit(light);  // fence
  ASSERT_TRUE(run_until([&] { return !seen.empty(); }, 5s));
  EXPECT_EQ(seen, std::vector<Theme>{Theme::Light});
}

}  // namespace
}  // namespace orvanel::shell::window
