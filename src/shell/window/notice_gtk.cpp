#include "shell/window/notice_gtk.hpp"

#include <utility>

#include "shell/glib_ptr.hpp"

namespace orvanel::shell::window {

namespace {

const char* const kFocusKey = "orvanel-notice-focus";

GtkWidget* wrapped_label(const std::string& text) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  // Bounds the natural width, so that a long text breaks into lines instead of asking for one wide
  // row.
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  return label;
}

}  // namespace

GtkWidget* make_notice(const NoticeText& text, std::function<void()> on_action) {
  GtkWidget* notice = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_halign(notice, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(notice, GTK_ALIGN_CENTER);
  gtk_widget_set_hexpand(notice, TRUE);
  gtk_widget_set_vexpand(notice, TRUE);
  gtk_container_set_border_width(GTK_CONTAINER(notice), 32);

  GtkWidget* title = gtk_label_new(nullptr);
  const GCharPtr markup{
      g_markup_printf_escaped("<span size=\"x-large\" weight=\"bold\">%s</span>", text.title.c_str())};
  gtk_label_set_markup(GTK_LABEL(title), markup.get());
  gtk_container_add(GTK_CONTAINER(notice), title);
  GtkWidget* sentence = wrapped_label(text.sentence);
  gtk_container_add(GTK_CONTAINER(notice), sentence);
  // The keyboard goes to the button, else to the last text, which can be
  // selected (and so copied) and is read out when it takes the focus.
  GtkWidget* focus = sentence;
  if (!text.detail.empty()) {
    GtkWidget* detail = wrapped_label(text.detail);
    gtk_style_context_add_class(gtk_widget_get_style_context(detail), "dim-label");
    gtk_container_add(GTK_CONTAINER(notice), detail);
    focus = detail;
  }
  gtk_label_set_selectable(GTK_LABEL(focus), TRUE);

  if (!text.action.empty()) {
    GtkWidget* button = gtk_button_new_with_label(text.action.c_str());
    gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
    gtk_style_context_add_class(gtk_widget_get_style_context(button), "suggested-action");
    if (on_action) on_click(button, std::move(on_action));
    gtk_container_add(GTK_CONTAINER(notice), button);
    focus = button;
  }
  g_object_set_data(G_OBJECT(notice), kFocusKey, focus);

  // Announced when it appears, as a message that needs the user's attention.
  AtkObject* accessible = gtk_widget_get_accessible(notice);
  atk_object_set_role(accessible, ATK_ROLE_ALERT);
  atk_object_set_name(accessible, text.title.c_str());
  atk_object_set_description(accessible, text.sentence.c_str());
  gtk_widget_show_all(notice);
  return notice;
}

GtkWidget* on_click(GtkWidget* button, std::function<void()> run) {
  g_signal_connect_data(
      button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) noexcept {
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
          // Nothing may unwind into GTK; the button stays for another try.
        }
      }),
      new std::function<void()>(std::move(run)),
      [](gpointer data, GClosure*) noexcept { delete static_cast<std::function<void()>*>(data); }, GConnectFlags{});
  return button;
}

void focus_notice(GtkWidget* notice) {
  if (notice == nullptr) return;
  if (auto* focus = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(notice), kFocusKey))) {
    gtk_widget_grab_focus(focus);
  }
}

}  // namespace orvanel::shell::window
