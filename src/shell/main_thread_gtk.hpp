#pragma once

// Work handed to the main thread, which owns every GTK, GDK and WebKit
// object. Glue: sources on GLib's default main context, which the event
// loop (window/event_loop_gtk.hpp) runs.
//
// Which way to use:
// - post_to_main_thread: from another thread, or whenever the work may run
//   at once when the caller is already on the main thread.
// - post_later(LoopTurn::AfterEvents): main thread; after the input and
//   redraw pending now, for work that must not run inside the current event.
// - post_later(LoopTurn::WithEvents): main thread; on the loop's next turn
//   among its I/O, for a long job taken in slices that input and redraw
//   interleave with but must not starve (reading a request body).
// - post_after: main thread; once a delay has passed, for as long as the
//   returned owner lives.
// - EventLoop::post and enqueue (window/event_loop_gtk.hpp): items that must
//   keep their order with the start notification and exit requests, which
//   only the outer loop handles.
// In all of them an exception escaping `work` is a fatal stop, and `work`
// itself is destroyed on the main thread.

#include <chrono>
#include <functional>

#include "shell/fatal.hpp"
#include "shell/glib_ptr.hpp"

namespace orvanel::shell {

// Whether the caller is the process's initial thread, the one that runs the
// main loop. Any thread.
bool on_main_thread() noexcept;

// A fatal stop unless called on the main thread.
void assert_main_thread(SourceLocation where = SourceLocation::here()) noexcept;

// Any thread. Runs `work` on the main thread: at once when called there,
// else from the default main context after the work posted before it (nested
// loops, such as a page's modal dialog, run it too).
void post_to_main_thread(std::function<void()> work);

enum class LoopTurn {
  AfterEvents,  // idle priority: once the events pending now are dispatched
  WithEvents,   // default priority: beside I/O completions and input
};

// Main thread. Runs `work` in a later iteration of the default main context.
void post_later(LoopTurn turn, std::function<void()> work);

// Main thread. Runs `work` from the default main context once `delay` has
// passed, unless the returned owner has gone (or been reset) before.
[[nodiscard]] OwnedSource post_after(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace orvanel::shell
