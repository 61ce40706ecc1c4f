// Xlib's headers define macros (Status among them) that clash with names of
// ours: this file includes none of our headers but its own.
#include "shell/window/lazy_loads_gtk.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace orvanel::shell::window {

void make_lazy_loads_now() {
  // The widgets of the tooltip window's template.
  g_type_ensure(GTK_TYPE_BOX);
  g_type_ensure(GTK_TYPE_IMAGE);
  g_type_ensure(GTK_TYPE_LABEL);
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
    Display* x = gdk_x11_display_get_xdisplay(display);
    XFreePixmap(x, XCreatePixmap(x, DefaultRootWindow(x), 1, 1, 1));
  }
}

}  // namespace orvanel::shell::window
