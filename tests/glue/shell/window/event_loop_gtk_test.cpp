// The event loop's hand-over from other threads. Each case runs the real loop
// in a child process (the loop ends the process) and needs an X display; it
// is skipped without one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "shell/main_thread_gtk.hpp"
#include "shell/window/event_loop_gtk.hpp"

namespace orvanel::shell::window {
namespace {

using namespace std::chrono_literals;

std::unique_ptr<EventLoop> make_loop() {
  static char name[] = "event_loop_test";
  static char* args[] = {name, nullptr};
  int argc = 1;
  char** argv = args;
  return EventLoop::create(&argc, &argv);
}

// The loop asleep in GTK with nothing else happening: only the worker's post
// can wake it; without the wake-up the child sleeps until the time-out.
[[noreturn]] void post_from_worker() {
  auto loop = make_loop();
  EventLoop* raw = loop.get();
  std::thread worker([raw] {
    std::this_thread::sleep_for(300ms);
    const Status posted = raw->post(MainThreadTask{[raw] { raw->decide_exit(shell::on_main_thread() ? 7 : 8); }});
    if (!posted) std::_Exit(3);
  });
  worker.detach();
  raw->run(
      [](LoopItem& item) {
        if (auto* task = std::get_if<MainThreadTask>(&item)) task->run();
      },
      {});
}

[[noreturn]] void post_on_main_thread() {
  auto loop = make_loop();
  EventLoop* raw = loop.get();
  raw->run(
      [raw](LoopItem& item) {
        if (std::holds_alternative<StartNotification>(item)) {
          bool handled = false;
          (void)raw->post(MainThreadTask{[&handled] { handled = true; }});
          raw->decide_exit(handled ? 5 : 6);
        } else if (auto* task = std::get_if<MainThreadTask>(&item)) {
          task->run();
        }
      },
      {});
}

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(EventLoopTest, PostFromAnotherThreadWakesTheSleepingLoop) {
  EXPECT_EXIT(post_from_worker(), ::testing::ExitedWithCode(7), "");
}

TEST_F(EventLoopTest, PostOnTheMainThreadIsHandledBeforeItReturns) {
  EXPECT_EXIT(post_on_main_thread(), ::testing::ExitedWithCode(5), "");
}

}  // namespace
}  // namespace orvanel::shell::window
