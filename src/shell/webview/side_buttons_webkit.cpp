#include "shell/webview/side_buttons_webkit.hpp"

#include <cstdlib>
#include <string>

namespace orvanel::shell::webview {

namespace {

// The button events the side-button handlers need, added at view creation.
constexpr gint kSideButtonEventMask = GDK_BUTTON_PRESS_MASK | GDK_BUTTON1_MOTION_MASK;

ButtonModifiers modifiers_of(guint state) {
  ButtonModifiers m;
  m.primary = (state & GDK_BUTTON1_MASK) != 0;
  m.middle = (state & GDK_BUTTON2_MASK) != 0;
  m.secondary = (state & GDK_BUTTON3_MASK) != 0;
  m.shift = (state & GDK_SHIFT_MASK) != 0;
  m.control = (state & GDK_CONTROL_MASK) != 0;
  m.alt = (state & GDK_MOD1_MASK) != 0;
  m.super = (state & GDK_SUPER_MASK) != 0;
  return m;
}

}  // namespace

ViewSideButtons::ViewSideButtons(WebKitWebView* view) {
  gtk_widget_add_events(GTK_WIDGET(view), kSideButtonEventMask);
  press_ = SignalConnection{view, g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), this)};
  release_ = SignalConnection{view, g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), this)};
}

gboolean ViewSideButtons::on_button(GtkWidget* view, GdkEventButton* event, gpointer data) noexcept {
  if (!is_side_button(event->button)) return FALSE;
  auto* self = static_cast<ViewSideButtons*>(data);
  SideButtonEvent side;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
      side.press = true;
      break;
    case GDK_2BUTTON_PRESS:
      side.press = true;
      side.click_count = 2;
      break;
    case GDK_3BUTTON_PRESS:
      side.press = true;
      side.click_count = 3;
      break;
    case GDK_BUTTON_RELEASE:
      side.press = false;
      break;
    default:
      std::abort();  // GTK delivers only button events here
  }
  side.button = event->button;
  side.x = event->x;
  side.y = event->y;
  side.modifiers = modifiers_of(event->state);
  self->held_ = apply_side_button(self->held_, side);
  const std::string script = side_button_script(side, self->held_);
  webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
  return TRUE;
}

}  // namespace orvanel::shell::webview
