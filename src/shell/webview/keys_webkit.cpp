#include "shell/webview/keys_webkit.hpp"

#include <string>
#include <utility>

#include "shell/main_thread_gtk.hpp"
#include "shell/window/toplevel_gtk.hpp"

namespace orvanel::shell::webview {

namespace {

// The letter of a key as the first keyboard layout has it: Ctrl+R is Ctrl+R
// on a Cyrillic or Greek layout too, as GTK's own accelerators have it.
guint latin_keyval(const GdkEventKey& event) {
  const guint lower = gdk_keyval_to_lower(event.keyval);
  if (event.group == 0 || (lower >= GDK_KEY_a && lower <= GDK_KEY_z)) return lower;
  GdkDisplay* display = event.window != nullptr ? gdk_window_get_display(event.window) : gdk_display_get_default();
  guint keyval = 0;
  if (display != nullptr && gdk_keymap_translate_keyboard_state(
                                gdk_keymap_get_for_display(display), event.hardware_keycode,
                                static_cast<GdkModifierType>(event.state), 0, &keyval, nullptr, nullptr, nullptr)) {
    return gdk_keyval_to_lower(keyval);
  }
  return lower;
}

Key key_of(const GdkEventKey& event) {
  switch (latin_keyval(event)) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return Key::Left;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return Key::Right;
    case GDK_KEY_Back:
      return Key::Back;
    case GDK_KEY_Forward:
      return Key::Forward;
    case GDK_KEY_F3:
      return Key::F3;
    case GDK_KEY_F5:
      return Key::F5;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return Key::Enter;
    case GDK_KEY_Escape:
      return Key::Escape;
    case GDK_KEY_f:
      return Key::F;
    case GDK_KEY_g:
      return Key::G;
    case GDK_KEY_p:
      return Key::P;
    case GDK_KEY_r:
      return Key::R;
    default:
      return Key::Other;
  }
}

KeyPress press_of(const GdkEventKey& event) {
  // Meta comes with Alt where the keyboard maps both to one key; it adds nothing.
  return {key_of(event), Modifiers{.ctrl = (event.state & GDK_CONTROL_MASK) != 0,
                                   .shift = (event.state & GDK_SHIFT_MASK) != 0,
                                   .alt = (event.state & GDK_MOD1_MASK) != 0,
                                   .super = (event.state & (GDK_SUPER_MASK | GDK_HYPER_MASK)) != 0}};
}

KeyAction page_action(const KeyPress& press) { return key_action(KeyPlace::Page, press.key, press.modifiers); }

// Whether the view has its window's keyboard focus.
bool keyboard_in(WebKitWebView* view) {
  GtkWindow* window = window::window_of(GTK_WIDGET(view));
  return window != nullptr && gtk_window_get_focus(window) == GTK_WIDGET(view);
}

}  // namespace

PageKeys::PageKeys(WebKitWebView* view, WebKitUserContentManager* manager, GtkOverlay* overlay)
    : view_{view}, find_{view, overlay, [this](const GdkEventKey& event) { return find_field_key(event); }} {
  // The engine hands a key the page left alone on to the view's parent.
  // Only those: a key it took never gets there, and neither does one it is
  // still to hand to the page.
  if (overlay != nullptr) {
    returned_key_ =
        SignalConnection{overlay, g_signal_connect(overlay, "key-press-event", G_CALLBACK(on_returned_key), this)};
  }
  // Ahead of the engine: the user's own moves in the page, which the find
  // bar cannot follow.
  view_key_ = SignalConnection{view, g_signal_connect(view, "key-press-event", G_CALLBACK(on_view_key), this)};
  view_button_ = SignalConnection{view, g_signal_connect(view, "button-press-event", G_CALLBACK(on_view_button), this)};

  const std::string signal = std::string{"script-message-received::"} + kKeysHandler;
  report_ = SignalConnection{manager, g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_report), this)};
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kKeysHandler, kKeysWorld);
  // In every frame: a key pressed in a frame is the frame's.
  const std::string source{kPageKeysScript};
  const std::unique_ptr<WebKitUserScript, CFree<webkit_user_script_unref>> script{
      webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kKeysWorld, nullptr, nullptr)};
  webkit_user_content_manager_add_script(manager, script.get());
}

void PageKeys::stop() {
  returned_key_.disconnect();
  view_key_.disconnect();
  view_button_.disconnect();
  report_.disconnect();
  find_.stop();
  alive_.reset();
  view_ = nullptr;
}

void PageKeys::carry_out(KeyAction action) {
  if (view_ == nullptr) return;
  switch (action) {
    case KeyAction::None:
      break;
    case KeyAction::Back:
      if (webkit_web_view_can_go_back(view_)) webkit_web_view_go_back(view_);
      break;
    case KeyAction::Forward:
      if (webkit_web_view_can_go_forward(view_)) webkit_web_view_go_forward(view_);
      break;
    case KeyAction::Reload:
      webkit_web_view_reload(view_);
      break;
    case KeyAction::ReloadFromNetwork:
      webkit_web_view_reload_bypass_cache(view_);
      break;
    case KeyAction::Print:
      print();
      break;
    case KeyAction::Find:
      find_.open();
      break;
    case KeyAction::FindNext:
      find_.next();
      break;
    case KeyAction::FindPrevious:
      find_.previous();
      break;
    case KeyAction::CloseFind:
      find_.close(true);
      break;
  }
}

void PageKeys::print() {
  if (*printing_) return;
  *printing_ = true;
  // The engine's dialog runs a loop of its own until it is answered: not
  // inside the engine's hand-back of the key, but from the main loop.
  post_later(LoopTurn::AfterEvents, [this, alive = std::weak_ptr<bool>(alive_), printing = printing_] {
    if (!alive.lock() || view_ == nullptr) {
      *printing = false;
      return;
    }
    // Held while the dialog runs: the page may close its view meanwhile.
    const GObjectPtr<WebKitWebView> view{WEBKIT_WEB_VIEW(g_object_ref(view_))};
    const GObjectPtr<WebKitPrintOperation> operation = adopt(webkit_print_operation_new(view.get()));
    webkit_print_operation_run_dialog(operation.get(), window::window_of(GTK_WIDGET(view.get())));
    // `this` may be gone by now.
    *printing = false;
  });
}

bool PageKeys::find_field_key(const GdkEventKey& event) {
  if (event.send_event != 0) return false;
  const KeyPress press = press_of(event);
  const KeyAction action = key_action(KeyPlace::FindField, press.key, press.modifiers);
  if (action == KeyAction::None) return false;
  carry_out(action);
  return true;
}

gboolean PageKeys::on_returned_key(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  auto* self = static_cast<PageKeys*>(data);
  // The view's own keys only: those of our widgets over the page (the find
  // bar, the notices) are theirs; and never a key sent by another program.
  if (self->view_ == nullptr || event->send_event != 0 || !keyboard_in(self->view_)) return FALSE;
  const KeyPress press = press_of(*event);
  // The page script's to report, should the engine ever hand it back too.
  if (withheld_by_engine(press.key)) return FALSE;
  const KeyAction action = page_action(press);
  if (action == KeyAction::None) return FALSE;
  self->carry_out(action);
  return TRUE;
}

gboolean PageKeys::on_view_key(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  auto* self = static_cast<PageKeys*>(data);
  if (event->send_event == 0 && event->is_modifier == 0 && page_action(press_of(*event)) == KeyAction::None) {
    self->find_.page_input();
  }
  return FALSE;
}

gboolean PageKeys::on_view_button(GtkWidget*, GdkEventButton*, gpointer data) noexcept {
  static_cast<PageKeys*>(data)->find_.page_input();
  return FALSE;
}

void PageKeys::on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) noexcept {
  auto* self = static_cast<PageKeys*>(data);
  if (self->view_ == nullptr || !keyboard_in(self->view_)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  const GCharPtr text{value != nullptr && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr};
  if (!text) return;
  const auto press = withheld_key_report(text.get());
  // Only the keys the engine keeps: the others come back from it.
  if (!press || !withheld_by_engine(press->key)) return;
  self->carry_out(page_action(*press));
}

}  // namespace orvanel::shell::webview
