#include "shell/webview/tab_wrap_webkit.hpp"

#include "shell/main_thread_gtk.hpp"

namespace orvanel::shell::webview {

namespace {

// Whether the window has a place for the keyboard besides `view`: the hang
// bar's buttons, a message of ours.
bool other_focus_stop(GtkWidget* widget, GtkWidget* view) {
  if (widget == view || !gtk_widget_get_visible(widget) || !gtk_widget_is_sensitive(widget)) return false;
  if (gtk_widget_get_can_focus(widget)) return true;
  if (!GTK_IS_CONTAINER(widget)) return false;
  struct Search {
    GtkWidget* view;
    bool found = false;
  } search{view};
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        auto* s = static_cast<Search*>(data);
        s->found = s->found || other_focus_stop(child, s->view);
      },
      &search);
  return search.found;
}

// Tab (Shift+Tab when `backward`) as the keyboard would send it to the view.
void send_tab(GtkWidget* view, bool backward) {
  GdkWindow* window = gtk_widget_get_window(view);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
  GdkDevice* keyboard = seat != nullptr ? gdk_seat_get_keyboard(seat) : nullptr;
  if (window == nullptr || keyboard == nullptr) return;  // no keyboard, no Tab
  guint16 keycode = 0;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gtk_widget_get_display(view)), GDK_KEY_Tab, &keys,
                                        &count) &&
      count > 0) {
    keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
    const std::unique_ptr<GdkEvent, CFree<gdk_event_free>> event{gdk_event_new(type)};
    event->key.window = GDK_WINDOW(g_object_ref(window));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = backward ? GDK_SHIFT_MASK : 0;
    event->key.keyval = backward ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab;
    event->key.hardware_keycode = keycode;
    event->key.string = g_strdup("");
    gdk_event_set_device(event.get(), keyboard);
    gtk_widget_event(view, event.get());
  }
}

}  // namespace

ViewTabWrap::ViewTabWrap(WebKitWebView* view) : view_{view} {
  focus_ = SignalConnection{view, g_signal_connect(view, "focus", G_CALLBACK(on_focus), this)};
  key_press_ = SignalConnection{view, g_signal_connect(view, "key-press-event", G_CALLBACK(on_key_press), this)};
}

gboolean ViewTabWrap::on_focus(GtkWidget* widget, GtkDirectionType direction, gpointer data) noexcept {
  if (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD) return FALSE;
  auto* self = static_cast<ViewTabWrap*>(data);
  const std::unique_ptr<GdkEvent, CFree<gdk_event_free>> current{gtk_get_current_event()};
  TabWrap::FocusMove move;
  move.view_focused = gtk_widget_has_focus(widget) != FALSE;
  move.other_stop = other_focus_stop(gtk_widget_get_toplevel(widget), widget);
  move.during_key_event = current && (current->type == GDK_KEY_PRESS || current->type == GDK_KEY_RELEASE);
  switch (self->wrap_.focus_move(move)) {
    case TabWrap::Step::LeaveToGtk:
      return FALSE;
    case TabWrap::Step::Keep:
      return TRUE;
    case TabWrap::Step::SendTab:
      break;
  }
  const bool backward = direction == GTK_DIR_TAB_BACKWARD;
  post_later(LoopTurn::AfterEvents, [self, alive = std::weak_ptr<bool>(self->alive_), backward] {
    if (alive.lock() && self->view_) send_tab(GTK_WIDGET(self->view_), backward);
  });
  return TRUE;
}

gboolean ViewTabWrap::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  if (event->send_event == 0) static_cast<ViewTabWrap*>(data)->wrap_.user_key();
  return FALSE;
}

}  // namespace orvanel::shell::webview
