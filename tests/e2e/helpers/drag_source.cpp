// A drag source for the file-drop tests: a small window at the screen's
// top-left corner whose whole area can be dragged, offering the file URIs
// given on the command line as text/uri-list.
//
//   drag_source URI...
//
// Prints "ready" once the window is mapped, then "sent" whenever the data
// was handed to a drop target.
#include <gtk/gtk.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  static std::vector<gchar*> uris;
  for (int i = 1; i < argc; ++i) uris.push_back(argv[i]);
  uris.push_back(nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-data-get",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
                     gtk_selection_data_set_uris(data, uris.data());
                     std::printf("sent\n");
                     std::fflush(stdout);
                   }),
                   nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     std::printf("ready\n");
                     std::fflush(stdout);
                     return FALSE;
                   }),
                   nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
