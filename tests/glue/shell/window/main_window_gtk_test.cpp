// The notice a window shows in place of its content: what a screen reader
// reads and where the keyboard goes. Needs an X display; skipped without one.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "context/app_address.hpp"
#include "context/context.hpp"
#include "shell/window/main_window_gtk.hpp"

namespace orvanel::shell::window {
namespace {

std::vector<GtkWidget*> labels_in(GtkWidget* widget) {
  std::vector<GtkWidget*> found;
  if (GTK_IS_LABEL(widget)) found.push_back(widget);
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* c = children; c != nullptr; c = c->next) {
      const auto inner = labels_in(GTK_WIDGET(c->data));
      found.insert(found.end(), inner.begin(), inner.end());
    }
    g_list_free(children);
  }
  return found;
}

TEST(MainWindowNotice, IsReadAsItsTextAndHoldsTheKeyboardFocus) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto context = context::build_context({}, context::kWebAppAddress);
  ASSERT_TRUE(context.ok());
  auto made = MainWindow::create(context.value().config.app.windows.front(), IconPixels{}, MainWindow::Hooks{});
  ASSERT_TRUE(made.ok()) << made.error().message;
  const auto window = made.value();

  window->show_notice("Orvanel is already open", "Another Orvanel is using your data & <more>.");
  while (gtk_events_pending()) gtk_main_iteration();

  const auto labels = labels_in(GTK_WIDGET(window->content_box()));
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(std::string{gtk_label_get_text(GTK_LABEL(labels[0]))}, "Orvanel is already open");
  GtkWidget* body = labels[1];
  // Taken as text, not as markup.
  EXPECT_EQ(std::string{gtk_label_get_text(GTK_LABEL(body))}, "Another Orvanel is using your data & <more>.");
  EXPECT_EQ(std::string{atk_object_get_name(gtk_widget_get_accessible(body))},
            "Another Orvanel is using your data & <more>.");
  EXPECT_TRUE(gtk_widget_get_can_focus(body));
  EXPECT_EQ(gtk_window_get_focus(window->gtk_window()), body);
  EXPECT_TRUE(gtk_widget_get_visible(body));
  // Announced as every native message of ours is: an alert named by its title.
  AtkObject* alert = gtk_widget_get_accessible(gtk_widget_get_parent(body));
  EXPECT_EQ(atk_object_get_role(alert), ATK_ROLE_ALERT);
  EXPECT_EQ(std::string{atk_object_get_name(alert)}, "Orvanel is already open");
  EXPECT_EQ(std::string{atk_object_get_description(alert)}, "Another Orvanel is using your data & <more>.");
  window->destroy();
}

}  // namespace
}  // namespace orvanel::shell::window
