// The ways onto the main thread under the real event loop. Each case runs the
// loop in a child process (the loop ends the process) and needs an X display;
// it is skipped without one.
#include "shell/main_thread_gtk.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "shell/window/event_loop_gtk.hpp"

namespace orvanel::shell {
namespace {

using namespace std::chrono_literals;
using window::EventLoop;
using window::LoopItem;
using window::StartNotification;

std::unique_ptr<EventLoop> make_loop() {
  static char name[] = "main_thread_test";
  static char* args[] = {name, nullptr};
  int argc = 1;
  char** argv = args;
  return EventLoop::create(&argc, &argv);
}

[[noreturn]] void work_from_worker() {
  auto loop = make_loop();
  EventLoop* raw = loop.get();
  static int order = 0;
  std::thread worker([raw] {
    std::this_thread::sleep_for(200ms);
    post_to_main_thread([] { order = order * 10 + 1; });
    post_to_main_thread([raw] {
      order = order * 10 + 2;
      // 12 only when both ran, on the main thread, first to last.
      raw->decide_exit(on_main_thread() ? order : 99);
    });
  });
  worker.detach();
  raw->run([](LoopItem&) {}, {});
}

// Callers on the main thread (the page bridge's answers) rely on the work
// having run when the call returns.
[[noreturn]] void work_on_main_thread() {
  auto loop = make_loop();
  EventLoop* raw = loop.get();
  raw->run(
      [raw](LoopItem& item) {
        if (!std::holds_alternative<StartNotification>(item)) return;
        bool ran = false;
        post_to_main_thread([&ran] { ran = true; });
        raw->decide_exit(ran ? 5 : 6);
      },
      {});
}

// Work that throws, posted from a worker or deferred on the main thread.
[[noreturn]] void throwing_work(bool from_worker) {
  auto loop = make_loop();
  if (from_worker) {
    std::thread worker([] {
      std::this_thread::sleep_for(200ms);
      post_to_main_thread([] { throw std::runtime_error("posted work failed"); });
    });
    worker.detach();
  }
  loop->run(
      [from_worker](LoopItem& item) {
        if (!from_worker && std::holds_alternative<StartNotification>(item)) {
          post_later(LoopTurn::AfterEvents, [] { throw std::runtime_error("posted work failed"); });
        }
      },
      {});
}

class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(MainThreadTest, WorkPostedFromAnotherThreadRunsOnTheMainThreadInOrder) {
  EXPECT_EXIT(work_from_worker(), ::testing::ExitedWithCode(12), "");
}

TEST_F(MainThreadTest, WorkPostedOnTheMainThreadRunsBeforeThePostReturns) {
  EXPECT_EXIT(work_on_main_thread(), ::testing::ExitedWithCode(5), "");
}

TEST_F(MainThreadTest, PostedWorkThatThrowsIsAFatalStop) {
  for (const bool from_worker : {true, false}) {
    SCOPED_TRACE(from_worker ? "posted from a worker" : "deferred on the main thread");
    EXPECT_EXIT(throwing_work(from_worker), ::testing::ExitedWithCode(101),
                "at src/shell/main_thread_gtk.cpp:[0-9]+:[0-9]+:\n"
                "an exception escaped work on the main loop: posted work failed\n");
  }
}

}  // namespace
}  // namespace orvanel::shell
