#include "shell/glib_ptr.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "shell/main_thread_gtk.hpp"

namespace orvanel::shell {
namespace {

using namespace std::chrono_literals;

void count_activation(GSimpleAction*, GVariant*, gpointer data) { ++*static_cast<int*>(data); }

SignalConnection connect_counter(GSimpleAction* action, int* count) {
  return SignalConnection{action, g_signal_connect(action, "activate", G_CALLBACK(count_activation), count)};
}

// GLib's warnings and criticals (a handler id not found, an invalid
// instance) end the test.
class GlibOwners : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = g_log_set_always_fatal(
        static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
  }
  void TearDown() override { g_log_set_always_fatal(previous_); }

  // Runs the default main context until `done` or a generous deadline.
  template <class Done>
  static void iterate_until(Done done, std::chrono::milliseconds limit = 2s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  }

 private:
  GLogLevelFlags previous_{};
};

TEST_F(GlibOwners, AConnectionHoldsWhileOwnedFollowsItsMovesAndEndsWithItsLastOwner) {
  GObjectPtr<GSimpleAction> action = adopt(g_simple_action_new("go", nullptr));
  int count = 0;
  std::vector<SignalConnection> owners;
  owners.push_back(connect_counter(action.get(), &count));
  for (int i = 0; i < 8; ++i) owners.emplace_back();  // moves the first owner as the vector grows
  g_action_activate(G_ACTION(action.get()), nullptr);
  EXPECT_EQ(count, 1);

  SignalConnection moved = std::move(owners.front());
  owners.clear();  // the moved-from owner disconnects nothing
  g_action_activate(G_ACTION(action.get()), nullptr);
  EXPECT_EQ(count, 2);

  moved = SignalConnection{};
  g_action_activate(G_ACTION(action.get()), nullptr);
  EXPECT_EQ(count, 2);
}

TEST_F(GlibOwners, AConnectionThatOutlivesItsInstanceTouchesNothingWhenItGoes) {
  int count = 0;
  std::vector<SignalConnection> owners;
  {
    GObjectPtr<GSimpleAction> action = adopt(g_simple_action_new("go", nullptr));
    owners.push_back(connect_counter(action.get(), &count));
  }
  // Moved and destroyed after the action is gone: no call reaches the freed
  // instance (a critical, or a fault under AddressSanitizer, if one did).
  owners.emplace_back();
  SignalConnection last = std::move(owners.front());
  last.disconnect();
  owners.clear();
  EXPECT_EQ(count, 0);
}

TEST_F(GlibOwners, DelayedWorkRunsOnceWhileOwnedAndNotAtAllOnceItsOwnerGoes) {
  int kept = 0;
  int dropped = 0;
  OwnedSource owner = post_after(10ms, [&kept] { ++kept; });
  {
    OwnedSource gone = post_after(10ms, [&dropped] { ++dropped; });
  }
  OwnedSource reset = post_after(10ms, [&dropped] { ++dropped; });
  reset.reset();
  EXPECT_TRUE(owner.pending());
  EXPECT_FALSE(reset.pending());

  iterate_until([&] { return kept > 0; });
  iterate_until([] { return false; }, 100ms);  // time enough for the cancelled ones, had they stayed
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(dropped, 0);
  EXPECT_FALSE(owner.pending());
  owner.reset();  // after its source has run and ended: harmless

  // Replaced from inside its own work, as a poll that schedules its next look does.
  int looks = 0;
  OwnedSource poll;
  std::function<void()> look = [&] {
    if (++looks < 3) poll = post_after(1ms, look);
  };
  poll = post_after(1ms, look);
  iterate_until([&] { return looks >= 3; });
  EXPECT_EQ(looks, 3);
}

}  // namespace
}  // namespace orvanel::shell
