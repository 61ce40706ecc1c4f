// Exceptions that escape work on the main loop (loading the web engine and
// creating windows at start, the close path) stop the program with a fatal report and status 101. Each
// case runs the real shell in a child process and needs an X display; it is
// skipped without one. A child that swallowed the failure would keep running
// (with a window or without one): an alarm ends it, so such a case fails
// instead of hanging.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "context/app_address.hpp"
#include "context/context.hpp"
#include "shell/app_gtk.hpp"

namespace orvanel::shell {
namespace {

enum class Throw { EngineLoaded, WindowCreated, CloseRequested, Destroyed };

// Reports go nowhere, except the one that throws.
class ThrowingSink final : public WindowEventSink {
 public:
  explicit ThrowingSink(Throw where) : where_{where} {}
  void resized(const std::string&, std::uint32_t, std::uint32_t) override {}
  void moved(const std::string&, std::int32_t, std::int32_t) override {}
  bool close_requested(const std::string&) override {
    if (where_ == Throw::CloseRequested) throw std::runtime_error("close request failed");
    return false;
  }
  void destroyed(const std::string&) override {
    if (where_ == Throw::Destroyed) throw std::runtime_error("destroyed report failed");
  }
  void focus_changed(const std::string&, bool) override {}
  bool file_drop(const std::string&, const std::string&, const FileDropEvent&) override { return true; }
  void window_created(const std::string&) override {
    if (where_ == Throw::WindowCreated) throw std::runtime_error("window report failed");
  }
  void webview_created(const std::string&) override {}

 private:
  Throw where_;
};

[[noreturn]] void run_with(Throw where) {
  alarm(20);
  static char name[] = "main_loop_failure_test";
  static char* args[] = {name, nullptr};
  int argc = 1;
  char** argv = args;
  auto context = context::build_context({}, context::kWebAppAddress);
  if (!context) std::_Exit(3);
  // Neither the session bus nor the user's own data directory: this child
  // meets no other instance, and its storage is a scratch directory's.
  context.value().config.app.enable_gtk_app_id = false;
  char data[] = "/tmp/orvanel-glue-XXXXXX";
  if (mkdtemp(data) == nullptr) std::_Exit(3);
  setenv("XDG_DATA_HOME", data, 1);
  ShellHooks hooks;
  hooks.sink = new ThrowingSink(where);
  // Once the window is up, ask it to close as its close button does. The
  // windows of the start are created before the engine (and its sink) is
  // there, so the window report is tried with a window created afterwards.
  hooks.create_webview = [where](Shell& shell, window::MainWindow& window, const context::WindowConfig& definition,
                                 const std::optional<std::string>&) {
    if (where == Throw::WindowCreated) {
      context::WindowConfig another = definition;
      another.label = "another";
      (void)shell.create_window(another);
    }
    g_idle_add(
        [](gpointer w) noexcept -> gboolean {
          gtk_window_close(GTK_WINDOW(w));
          return G_SOURCE_REMOVE;
        },
        window.gtk_window());
    return ok_status();
  };
  LoadEngine load_engine;
  load_engine.finish = [hooks, where]() -> Result<ShellHooks> {
    if (where == Throw::EngineLoaded) throw std::runtime_error("engine load failed");
    return hooks;
  };
  (void)run_shell(ShellBuilder::with_defaults(), std::move(context).value(), std::move(load_engine), &argc, &argv);
  std::_Exit(4);
}

// A window waiting for its first frame whose waiter throws: GTK draws the
// window from its own loop, outside the shell's work queue.
[[noreturn]] void run_first_frame_waiter_that_throws() {
  alarm(20);
  if (!gtk_init_check(nullptr, nullptr)) std::_Exit(3);
  auto context = context::build_context({}, context::kWebAppAddress);
  if (!context || context.value().config.app.windows.empty()) std::_Exit(3);
  auto window = window::MainWindow::create(context.value().config.app.windows.front(), window::IconPixels{},
                                           window::MainWindow::Hooks{});
  if (!window) std::_Exit(3);
  window.value()->when_first_painted([] { throw std::runtime_error("first frame waiter failed"); },
                                     std::chrono::milliseconds{5000});
  gtk_main();
  std::_Exit(4);
}

class MainLoopFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(MainLoopFailure, IsAFatalStopWithItsReport) {
  const std::pair<Throw, const char*> cases[] = {
      {Throw::EngineLoaded, "engine load failed"},
      {Throw::WindowCreated, "window report failed"},
      {Throw::CloseRequested, "close request failed"},
      {Throw::Destroyed, "destroyed report failed"},
  };
  for (const auto& [where, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EXIT(
        run_with(where), ::testing::ExitedWithCode(101),
        std::string{"fatal error in thread `main` \\([0-9]+\\) at src/shell/window/event_loop_gtk.cpp:[0-9]+:[0-9]+:\n"
                    "an exception escaped work on the main loop: "} +
            text + "\nhint: ");
  }
}

TEST_F(MainLoopFailure, FirstFrameWaiterThatThrowsIsAFatalStop) {
  EXPECT_EXIT(run_first_frame_waiter_that_throws(), ::testing::ExitedWithCode(101),
              "fatal error in thread `main` \\([0-9]+\\) at src/shell/window/main_window_gtk.cpp:[0-9]+:[0-9]+:\n"
              "an exception escaped work on the main loop: first frame waiter failed\nhint: ");
}

}  // namespace
}  // namespace orvanel::shell
