#include "shell/window/event_loop_gtk.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// The raw keyboard thread may still be inside Xlib when the loop ends; running
// the libraries' exit-time destructors under it crashes now and then. Nothing
// of ours needs them, so flush what was written and leave at once.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

}  // namespace orvanel::shell::window

// The one way onto the main thread (shell/main_thread_gtk.hpp).
namespace orvanel::shell {

namespace {

// Work for the main thread, owned by the main context's source until it has
// run or the source is dropped.
gboolean run_work(gpointer data) noexcept {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (...) {
    fatal_current_exception(SourceLocation::here(), "work on the main loop");
  }
  return G_SOURCE_REMOVE;
}

void drop_work(gpointer data) noexcept { delete static_cast<std::function<void()>*>(data); }

}  // namespace

bool on_main_thread() noexcept { return syscall(SYS_gettid) == static_cast<long>(getpid()); }

void assert_main_thread(SourceLocation where) noexcept {
  if (!on_main_thread()) fatal(where, "main-thread work was called on thread `" + current_thread_name() + "`");
}

void post_to_main_thread(std::function<void()> work) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_work, new std::function<void()>(std::move(work)),
                             drop_work);
}

void post_when_idle(std::function<void()> work) {
  assert_main_thread();
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_work, new std::function<void()>(std::move(work)), drop_work);
}

}  // namespace orvanel::shell

namespace orvanel::shell::window {

bool EventLoop::on_main_thread() noexcept { return shell::on_main_thread(); }

std::unique_ptr<EventLoop> EventLoop::create(int* argc, char*** argv) {
  if (!on_main_thread()) {
    fatal(SourceLocation::here(),
          "The event loop must be created on the main thread; to create it on another thread, enable the "
          "`any_thread` option when building the event loop.");
  }
  GMainContext* main_context = g_main_context_default();
  if (!g_main_context_acquire(main_context)) backend_failure("main context already acquired by another thread");
  g_main_context_push_thread_default(main_context);

  if (!gtk_init_check(argc, argv)) backend_failure("Failed to initialize GTK");
  if (!g_main_context_acquire(main_context)) backend_failure("Failed to acquire default main context");

  std::unique_ptr<EventLoop> loop{new EventLoop()};
  // No application identifier: the instance is never registered on the bus.
  loop->app_ = adopt(gtk_application_new(nullptr, G_APPLICATION_DEFAULT_FLAGS));
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(loop->app_.get()), nullptr, &error)) {
    backend_failure(take_error_message(error));
  }
  g_signal_connect(loop->app_.get(), "activate", G_CALLBACK(on_activate), loop.get());

  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) {
    fatal(SourceLocation::here(), "GdkDisplay not found. This usually means `gkt_init` hasn't called yet.");
  }

  start_raw_keyboard_thread(*loop, display);

  EventLoop* self = loop.get();
  start_color_scheme_follower([self](context::Theme theme) {
    apply_theme(theme);
    // Application-wide: it names no window, so no page hears of it.
    self->enqueue(ThemeChanged{theme});
  });
  return loop;
}

void EventLoop::enqueue(LoopItem item) {
  std::lock_guard lock{mutex_};
  queue_.push_back(std::move(item));
}

Status EventLoop::post(LoopItem item) {
  if (on_main_thread() && running_) {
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

  g_application_activate(G_APPLICATION(app_.get()));
  if (g_application_get_is_remote(G_APPLICATION(app_.get()))) end_process(0);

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
