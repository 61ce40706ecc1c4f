#pragma once

// Work handed to the main thread, which owns every GTK, GDK and WebKit
// object. Glue; implemented by the event loop (window/event_loop_gtk.cpp).

#include <chrono>
#include <functional>

#include "shell/fatal.hpp"

namespace orvanel::shell {

// Whether the caller is the process's initial thread, the one that runs the
// main loop. Any thread.
bool on_main_thread() noexcept;

// A fatal stop unless called on the main thread.
void assert_main_thread(SourceLocation where = SourceLocation::here()) noexcept;

// Any thread. Runs `work` on the main thread: at once when called there,
// else from the default main context after the work posted before it (nested
// loops, such as a page's modal dialog, run it too). An exception escaping
// `work` is a fatal stop. `work` itself is destroyed where it ran.
void post_to_main_thread(std::function<void()> work);

// Main thread. Runs `work` in a later iteration of the default main context,
// once the events pending now have been dispatched (idle priority). An
// exception escaping `work` is a fatal stop.
void post_when_idle(std::function<void()> work);

// Main thread. Runs `work` from the default main context once `delay` has
// passed. An exception escaping `work` is a fatal stop.
void post_after(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace orvanel::shell
