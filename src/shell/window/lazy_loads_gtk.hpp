#pragma once

// GTK, GDK and Xlib load a few things the first time they need them: a
// library (Xlib's cursor library, on the first one-bit pixmap, which the
// window's icon makes), or a symbol looked up by name (the types of the
// widgets in a template, which GTK builds for its tooltip window when the
// pointer first enters the window). Each such load takes the dynamic
// loader's lock, which the engine's load on another thread holds for a
// hundred milliseconds or more: made now, they do not hold up the window.
// Timing only; nothing a user sees changes. Seen with GTK 3.24.38 and Debian
// 12's Xlib; not needed once the engine no longer loads while the window is
// drawn, or GTK and Xlib make these loads up front. Glue; main thread.

namespace orvanel::shell::window {

void make_lazy_loads_now();

}  // namespace orvanel::shell::window
