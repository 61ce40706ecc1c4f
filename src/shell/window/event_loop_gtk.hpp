#pragma once

// The application instance and the event loop on the main thread. Glue.

#include <gtk/gtk.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "context/config.hpp"
#include "shell/glib_ptr.hpp"
#include "support/result.hpp"

namespace orvanel::shell::window {

// Items the loop hands to its handler, in arrival order.
struct StartNotification {};
struct ExitRequest {
  std::optional<std::int32_t> code;
};
struct RawKeyEvent {
  std::uint32_t keycode = 0;  // evdev code (X key code minus 8)
  bool pressed = false;
};
struct ThemeChanged {
  context::Theme theme = context::Theme::Light;
};
// Work to run on the main thread.
struct MainThreadTask {
  std::function<void()> run;
};
using LoopItem = std::variant<StartNotification, ExitRequest, RawKeyEvent, ThemeChanged, MainThreadTask>;

inline constexpr const char* kPostFailedMessage = "failed to send message to the webview";

class EventLoop {
 public:
  // Starts GTK with the command line (which GTK may shorten), creates and
  // registers the application instance, under `application_id` when given,
  // and starts the colour-scheme follower (the raw-keyboard thread comes
  // later, see start_raw_keyboard). Every failure is a fatal stop. Process's
  // initial thread only.
  //
  // With an identifier and a session bus, a later launch in the same session
  // finds this instance and hands it its activation (a second start
  // notification) instead of running on its own; without a session bus every
  // launch runs on its own.
  static std::unique_ptr<EventLoop> create(int* argc, char*** argv,
                                           const std::optional<std::string>& application_id = std::nullopt);

  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  using Handler = std::function<void(LoopItem&)>;

  // Runs the loop on this thread until an exit is decided, calls
  // `loop_ended`, then ends the process with the decided status (a plain
  // exit: objects still alive are not destroyed). An instance that found
  // another one running under its identifier hands that one the activation
  // and ends with status 0 instead. Main thread only.
  [[noreturn]] void run(Handler handler, std::function<void()> loop_ended);

  // Any thread. On the main thread the item is handled at once (the loop
  // must be running); elsewhere it is queued and the loop woken. Fails once
  // the loop no longer accepts items.
  Status post(LoopItem item);

  // Main thread, from GTK signal handlers: only appends, handled by the loop.
  void enqueue(LoopItem item);

  // Main thread: the loop ends with `code` once the current item is done.
  void decide_exit(std::int32_t code) noexcept;

  GtkApplication* application() const noexcept { return app_.get(); }

  // On X11, starts the thread that forwards raw key events (which the shell
  // ignores) over a display connection of its own. Called once the windows
  // of the start are mapped: opening that connection beside them would hold
  // up the display server while it maps them.
  void start_raw_keyboard();

 private:
  EventLoop() = default;
  void handle(LoopItem& item);
  bool pop(LoopItem& out);

  GObjectPtr<GtkApplication> app_;
  SignalConnection activate_;
  std::mutex mutex_;
  std::deque<LoopItem> queue_;  // guarded by mutex_
  bool accepting_ = true;       // guarded by mutex_
  Handler handler_;
  bool running_ = false;
  std::optional<std::int32_t> exit_code_;
};

}  // namespace orvanel::shell::window
