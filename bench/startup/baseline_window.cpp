// The baseline for the start-up benchmark: a bare GTK program that maps the
// same window as Orvanel desktop (title, 1440x900 centred on the primary
// monitor's work area, 390x650 minimum) and quits when it is closed.
#include <gtk/gtk.h>

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 101;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window);
  gtk_window_set_default_size(w, 1440, 900);
  GdkGeometry geometry{};
  geometry.min_width = 390;
  geometry.min_height = 650;
  gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default())) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    gtk_window_move(w, area.x + (area.width - 1440) / 2, area.y + (area.height - 900) / 2);
  }
  gtk_container_add(GTK_CONTAINER(window), gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_window_set_title(w, "Orvanel");
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
