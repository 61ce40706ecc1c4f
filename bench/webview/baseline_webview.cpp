// The bare baseline for the web view benchmark: one GTK window with one
// WebKitGTK view that keeps its data in a persistent directory, loading the
// same page as the program. Nothing else; with "sandbox", its web processes
// run in the engine's sandbox, as the program's do.
//
//   baseline_webview URL DATA_DIRECTORY [sandbox]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) return 2;
  const std::string dir = argv[2];
  g_mkdir_with_parents(dir.c_str(), 0777);
  WebKitWebsiteDataManager* data =
      WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", dir.c_str(),
                                               "base-cache-directory", dir.c_str(), nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                               (dir + "/cookies").c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  if (argc > 3 && std::string{argv[3]} == "sandbox") webkit_web_context_set_sandbox_enabled(context, TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
