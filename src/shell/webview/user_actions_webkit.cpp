#include "shell/webview/user_actions_webkit.hpp"

#include <libsoup/soup.h>

#include <string>

namespace orvanel::shell::webview {

namespace {

// A menu entry's action and what it vouches for; goes with the entry.
struct MenuDownload {
  std::weak_ptr<bool> alive;
  UserActions* actions;
  std::string uri;
};

// The address a download entry of the context menu saves, from what was
// under the pointer; nothing for other entries.
const char* download_address(WebKitContextMenuAction stock, WebKitHitTestResult* hit) {
  switch (stock) {
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      return webkit_hit_test_result_get_link_uri(hit);
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      return webkit_hit_test_result_get_image_uri(hit);
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return webkit_hit_test_result_get_media_uri(hit);
    default:
      return nullptr;
  }
}

}  // namespace

ViewUserActions::ViewUserActions(WebKitWebView* view) {
  gtk_widget_add_events(GTK_WIDGET(view),
                        GDK_BUTTON_PRESS_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_TOUCH_MASK);
  press_ = SignalConnection{view, g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), this)};
  key_ = SignalConnection{view, g_signal_connect(view, "key-press-event", G_CALLBACK(on_key), this)};
  key_up_ = SignalConnection{view, g_signal_connect(view, "key-release-event", G_CALLBACK(on_key_up), this)};
  touch_ = SignalConnection{view, g_signal_connect(view, "touch-event", G_CALLBACK(on_touch), this)};
  menu_ = SignalConnection{view, g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this)};
  decide_ = SignalConnection{view, g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this)};
}

gboolean ViewUserActions::on_button(GtkWidget*, GdkEventButton* event, gpointer data) noexcept {
  // One press, one action: its release and a double click's extra event
  // are the same action. The secondary button opens the context menu, which
  // vouches for nothing, from before the page hears of it; the side buttons
  // step through the history.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  auto& actions = static_cast<ViewUserActions*>(data)->actions_;
  if (event->button == GDK_BUTTON_PRIMARY || event->button == GDK_BUTTON_MIDDLE) actions.input(ActionClock::now());
  if (event->button == GDK_BUTTON_SECONDARY) actions.context_menu();
  return FALSE;
}

gboolean ViewUserActions::on_key(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  // Modifiers alone do nothing; the keys that open the context menu vouch
  // for nothing, as the menu does not.
  auto& actions = static_cast<ViewUserActions*>(data)->actions_;
  const bool menu_key =
      event->keyval == GDK_KEY_Menu || (event->keyval == GDK_KEY_F10 && (event->state & GDK_SHIFT_MASK) != 0);
  if (menu_key) {
    actions.context_menu();
  } else if (event->is_modifier == 0) {
    actions.key_down(event->hardware_keycode, ActionClock::now());
  }
  return FALSE;
}

gboolean ViewUserActions::on_key_up(GtkWidget*, GdkEventKey* event, gpointer data) noexcept {
  static_cast<ViewUserActions*>(data)->actions_.key_up(event->hardware_keycode);
  return FALSE;
}

gboolean ViewUserActions::on_touch(GtkWidget*, GdkEvent* event, gpointer data) noexcept {
  if (event->type == GDK_TOUCH_BEGIN) static_cast<ViewUserActions*>(data)->actions_.input(ActionClock::now());
  return FALSE;
}

gboolean ViewUserActions::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                          gpointer data) noexcept {
  auto* self = static_cast<ViewUserActions*>(data);
  self->actions_.context_menu();
  try {
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
      auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
      const char* uri = download_address(webkit_context_menu_item_get_stock_action(entry), hit);
      GAction* action = webkit_context_menu_item_get_gaction(entry);
      if (uri == nullptr || action == nullptr) continue;
      // The engine's own handler starts the download; the engine tells of
      // it only later, by when this has run.
      g_signal_connect_data(
          action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer chosen) noexcept {
            const auto* download = static_cast<MenuDownload*>(chosen);
            if (download->alive.lock()) {
              try {
                download->actions->menu_download(download->uri, ActionClock::now());
              } catch (...) {
                // Nothing may unwind into GIO; the download is then asked about.
              }
            }
          }),
          new MenuDownload{self->alive_, &self->actions_, uri},
          +[](gpointer chosen, GClosure*) noexcept { delete static_cast<MenuDownload*>(chosen); }, GConnectFlags{});
    }
  } catch (...) {
    // Nothing may unwind into the engine; an entry not watched is asked about.
  }
  return FALSE;  // the engine's menu, as ever
}

gboolean ViewUserActions::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer data) noexcept {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIRequest* request = webkit_response_policy_decision_get_request(response_decision);
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr || response == nullptr) return FALSE;
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* disposition = headers != nullptr ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  try {
    if (answer_is_shown(webkit_response_policy_decision_is_mime_type_supported(response_decision) != FALSE,
                        disposition != nullptr ? disposition : "")) {
      static_cast<ViewUserActions*>(data)->actions_.shown(uri);
    }
  } catch (...) {
    // Nothing may unwind into the engine.
  }
  return FALSE;  // the engine decides, as ever
}

}  // namespace orvanel::shell::webview
