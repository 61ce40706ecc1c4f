// A drag source for the end-to-end tests: an undecorated 200 × 200 window at
// a fixed place whose whole area can be dragged with button 1.
//
//   drag_source X Y uris URI...   offers text/uri-list with the URIs
//   drag_source X Y text TEXT     offers text/plain with the text
//
// Prints "ready" once the window is on screen, "sent" whenever the data was
// handed to a drop target and "end" when a drag ends.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Offer {
  bool uris = false;
  std::vector<std::string> items;
};

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) noexcept {
  const auto* offer = static_cast<const Offer*>(data);
  if (offer->uris) {
    std::vector<gchar*> list;
    for (const auto& uri : offer->items) list.push_back(const_cast<gchar*>(uri.c_str()));
    list.push_back(nullptr);
    gtk_selection_data_set_uris(selection, list.data());
  } else {
    gtk_selection_data_set_text(selection, offer->items.front().c_str(), -1);
  }
  std::puts("sent");
  std::fflush(stdout);
}

void on_drag_end(GtkWidget*, GdkDragContext*, gpointer) noexcept {
  std::puts("end");
  std::fflush(stdout);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) noexcept {
  std::puts("ready");
  std::fflush(stdout);
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 5) {
    std::fputs("usage: drag_source X Y uris URI... | drag_source X Y text TEXT\n", stderr);
    return 2;
  }
  Offer offer;
  offer.uris = std::string{argv[3]} == "uris";
  for (int i = 4; i < argc; ++i) offer.items.emplace_back(argv[i]);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));

  GtkWidget* area = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), area);
  GtkTargetEntry target{const_cast<gchar*>(offer.uris ? "text/uri-list" : "text/plain"), 0, 0};
  gtk_drag_source_set(area, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  if (!offer.uris) gtk_drag_source_add_text_targets(area);
  g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), &offer);
  g_signal_connect(area, "drag-end", G_CALLBACK(on_drag_end), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
