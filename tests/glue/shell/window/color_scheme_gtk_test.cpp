// The colour-scheme reader and follower against the stand-in portal on a
// private session bus of their own (GTestDBus starts a dbus-daemon and names
// it in the environment the portal inherits).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "settings_portal.hpp"
#include "shell/glib_ptr.hpp"
#include "shell/window/color_scheme_gtk.hpp"

namespace orvanel::shell::window {
namespace {

using context::Theme;
using namespace std::chrono_literals;

// GLib hands out a floating reference; sinking it gives the pointer one to own. GLib takes the
// text as a format string and aborts on a malformed one, so pass well-formed text without %
// placeholders.
GVariantPtr parse(const char* text) { return GVariantPtr{g_variant_ref_sink(g_variant_new_parsed(text))}; }

// The value is reached through exactly two variants: "(<<uint32 1>>,)" opens to a variant, then
// another, then the number 1, which is dark. Any other depth or type gives nothing rather than a
// guess at light.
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
  // GLib's synchronous calls return null when they fail, so the decoder has to accept that as
  // well.
  EXPECT_EQ(theme_from_read_reply(nullptr), std::nullopt);
}

// The signal wraps its value in one variant, where the read reply uses two. The double wrapping
// accepted above is therefore refused here, and the two decoders cannot stand in for each other.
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

// The stand-in settings portal, started on the test's bus; nothing when it
// did not come up.
std::optional<testsupport::Process> start_portal(std::uint32_t value, const std::string& shape = {}) {
  auto portal = testsupport::launch_portal(value, shape);
  // A call made before the portal reports itself ready could find nobody to answer it, and the
  // test would then measure the wrong thing.
  if (!portal.wait_for_stdout("ready\n", 10s)) return std::nullopt;
  return portal;
}

// How many times the portal was asked for the colour scheme, once it has ended.
int reads_of(testsupport::Process& portal) {
  // Stopping the portal first makes the count final. It also means the portal cannot be used
  // afterwards, so this call belongs at the end of a case.
  portal.signal(SIGTERM);
  portal.wait(5s);
  const std::string out = portal.stdout_seen() + portal.read_all_stdout(5s);
  int reads = 0;
  for (auto at = out.find("Read org.freedesktop.appearance color-scheme\n"); at != std::string::npos;
       at = out.find("Read org.freedesktop.appearance color-scheme\n", at + 1)) {
    ++reads;
  }
  return reads;
}

// A failed assertion leaves only this helper; the calling test carries on and has to notice the
// absent signal itself.
void emit(const char* arguments) { ASSERT_TRUE(testsupport::emit_setting(g_variant_new_parsed(arguments))); }

// Each test gets a fresh bus, so no portal name or subscription carries over to the next. The bus
// must be up before a portal is launched or a session connection opened, as both find it through
// the environment.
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
    // The condition is tested before the deadline, so work finished in the last pass still counts
    // as success.
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      // Dispatches all that is ready without blocking; the short sleep after it keeps the wait
      // from spinning while other threads and the portal get on.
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
    std::uint32_t value;
    const char* shape;
    std::optional<Theme> theme;
  } cases[] = {
      {"1 prefers dark", 1, "", Theme::Dark},
      {"0 no preference", 0, "", Theme::Light},
      {"2 prefers light", 2, "", Theme::Light},
      {"a reply of another shape", 1, "plain", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto portal = start_portal(c.value, c.shape);
    ASSERT_TRUE(portal);
    EXPECT_EQ(read_color_scheme(), c.theme);
    // One read even for the reply of another shape: an unusable answer is not asked for again.
    // This also ends the portal before the next case starts its own on the same bus.
    EXPECT_EQ(reads_of(*portal), 1);
  }
}

TEST_F(ColorSchemeBus, ReadWithoutPortalGivesNothing) { EXPECT_EQ(read_color_scheme(), std::nullopt); }

TEST_F(ColorSchemeBus, FollowerHandsColourSchemeChangesToTheMainContextAndIgnoresOthers) {
  // The portal answers dark throughout, so a later light can only have come from a signal.
  auto portal = start_portal(1);
  ASSERT_TRUE(portal);
  std::vector<Theme> seen;
  // The vector needs no lock: the follower hands changes to the main context, which this thread
  // runs inside run_until.
  start_color_scheme_follower([&seen](Theme theme) { seen.push_back(theme); });
  EXPECT_EQ(desktop_color_scheme(), Theme::Dark) << "the follower's first reading";

  // The follower subscribes on its own thread: repeat until it hears one.
  const char* dark = "('org.freedesktop.appearance', 'color-scheme', <uint32 1>)";
  const char* light = "('org.freedesktop.appearance', 'color-scheme', <uint32 2>)";
  ASSERT_TRUE(run_until(
      [&] {
        // Runs on every pass, so several dark signals may be under way by the time the first is
        // heard.
        if (seen.empty()) emit(dark);
        return !seen.empty();
      },
      10s));
  // A fence: whatever the repetitions delivered arrives before it.
  emit(light);
  // Signals from one sender arrive in order, so once light is last, as in dark, dark, light, no
  // repeated dark can turn up after the clear.
  ASSERT_TRUE(run_until([&] { return seen.back() == Theme::Light; }, 5s));
  seen.clear();

  // Four signals to ignore, then a valid one that doubles as the fence. Had one of the four been
  // taken as dark, it would stand in the list ahead of the light.
  emit("('org.freedesktop.appearance', 'contrast', <uint32 1>)");
  emit("('org.gnome.desktop.interface', 'color-scheme', <uint32 1>)");
  emit("('org.freedesktop.appearance', 'color-scheme', <'dark'>)");
  emit("('org.freedesktop.appearance', 'color-scheme', <int32 1>)");
  emit("('org.freedesktop.appearance', 'color-scheme', <uint32 0>)");
  ASSERT_TRUE(run_until([&] { return !seen.empty(); }, 5s));
  EXPECT_EQ(seen, std::vector<Theme>{Theme::Light}) << "only the last signal is a colour-scheme change";

  emit(dark);
  emit(light);
  // The light from the step before is still in the list, so two more signals make three.
  ASSERT_TRUE(run_until([&] { return seen.size() >= 3; }, 5s));
  EXPECT_EQ(seen, (std::vector<Theme>{Theme::Light, Theme::Dark, Theme::Light}));
  seen.clear();

  // The same signal from a program that is not the portal changes nothing.
  GCharPtr address{g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)};
  // A connection of its own gets its own unique name on the bus, which is what tells this sender
  // from the portal.
  auto impostor = adopt(g_dbus_connection_new_for_address_sync(
      address.get(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
  ASSERT_TRUE(impostor);
  // Carries dark, so accepting it would put a dark ahead of the light that follows.
  g_dbus_connection_emit_signal(impostor.get(), nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged", g_variant_new_parsed(dark),
                                nullptr);
  // The bus promises no order between two senders. Without the flush this signal could still be
  // queued here when the fence arrives, and the check would pass without having tried it.
  g_dbus_connection_flush_sync(impostor.get(), nullptr, nullptr);
  emit(light);  // fence
  ASSERT_TRUE(run_until([&] { return !seen.empty(); }, 5s));
  EXPECT_EQ(seen, std::vector<Theme>{Theme::Light});

  // Windows take the scheme the follower heard last (the portal itself
  // would still answer dark), without asking the portal again.
  EXPECT_EQ(desktop_color_scheme(), Theme::Light);
  // The single read covers the whole test, both calls of desktop_color_scheme included.
  EXPECT_EQ(reads_of(*portal), 1);
}

}  // namespace
}  // namespace orvanel::shell::window
