#include "shell/window/toplevel_gtk.hpp"

namespace orvanel::shell::window {

GtkWindow* window_of(GtkWidget* widget) {
  GtkWidget* toplevel = widget != nullptr ? gtk_widget_get_toplevel(widget) : nullptr;
  return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
}

bool focus_within(GtkWidget* widget) {
  GtkWindow* window = window_of(widget);
  if (window == nullptr) return false;
  GtkWidget* focus = gtk_window_get_focus(window);
  return focus != nullptr && (focus == widget || gtk_widget_is_ancestor(focus, widget));
}

}  // namespace orvanel::shell::window
