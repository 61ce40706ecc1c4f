#pragma once

// The window a widget is in (the parent for a dialog or for the desktop's
// own), and whether the keyboard is inside a widget. Glue; main thread only.

#include <gtk/gtk.h>

namespace orvanel::shell::window {

// Null for a null widget, or one not (yet) inside a window.
GtkWindow* window_of(GtkWidget* widget);

// Whether the keyboard focus of the widget's window is on the widget or on
// something inside it.
bool focus_within(GtkWidget* widget);

}  // namespace orvanel::shell::window
