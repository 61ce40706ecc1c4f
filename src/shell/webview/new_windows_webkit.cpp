#include "shell/webview/new_windows_webkit.hpp"

#include <utility>

namespace orvanel::shell::webview {

namespace {

// Longer than a saved file's notice: the user may want to read the link's
// notice before choosing.
constexpr std::chrono::seconds kNoticeLifetime{30};

}  // namespace

NewWindows::NewWindows(WebKitWebView* view, UserActions& actions, ViewDownloads& downloads,
                       NavigationPolicy& navigation, std::shared_ptr<window::NoticeStack> notices, std::string app_name)
    : view_{view},
      actions_{actions},
      downloads_{downloads},
      navigation_{navigation},
      notices_{std::move(notices)},
      app_name_{std::move(app_name)} {
  create_ = SignalConnection{view, g_signal_connect(view, "create", G_CALLBACK(on_create), this)};
}

void NewWindows::request(const std::string& uri, const std::string& method, bool user_gesture) {
  const bool vouched = actions_.navigation(uri, user_gesture, false, ActionClock::now());
  const NewWindowDecision decision = decide_new_window(uri, method, vouched);
  switch (decision) {
    case NewWindowDecision::Fetch: {
      std::weak_ptr<bool> alive = alive_;
      downloads_.fetch_for_new_window(uri, [this, alive, uri] {
        if (alive.lock()) tell(uri, true);
      });
      return;
    }
    case NewWindowDecision::HandToDesktop:
      actions_.handed_over(uri);
      navigation_.hand_to_desktop(uri);
      return;
    case NewWindowDecision::Notice:
      actions_.handed_over(uri);
      tell(uri, false);
      return;
    case NewWindowDecision::Nothing:
      if (vouched) actions_.handed_over(uri);
      return;
  }
}

void NewWindows::tell(const std::string& uri, bool open_here) {
  std::weak_ptr<bool> alive = alive_;
  window::NoticeContent content;
  content.text = new_window_text(app_name_);
  if (open_here) {
    content.actions.push_back({"Open here", [this, alive, uri] {
                                 if (!alive.lock()) return;
                                 // As a plain link of the page's would: the user chose it.
                                 actions_.chose(uri, ActionClock::now());
                                 webkit_web_view_load_uri(view_, uri.c_str());
                               }});
  }
  content.actions.push_back({"Copy link", [this, alive, uri] {
                               if (!alive.lock()) return;
                               GtkClipboard* clipboard =
                                   gtk_widget_get_clipboard(GTK_WIDGET(view_), GDK_SELECTION_CLIPBOARD);
                               gtk_clipboard_set_text(clipboard, uri.c_str(), static_cast<gint>(uri.size()));
                             }});
  content.lifetime = std::chrono::milliseconds{kNoticeLifetime};
  notices_->show(std::move(content));
}

GtkWidget* NewWindows::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) noexcept {
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  const char* method = request != nullptr ? webkit_uri_request_get_http_method(request) : nullptr;
  if (uri != nullptr) {
    try {
      static_cast<NewWindows*>(data)->request(uri, method != nullptr ? method : "",
                                              webkit_navigation_action_is_user_gesture(action) != FALSE);
    } catch (...) {
      // Nothing may unwind into the engine; the request is then dropped, as a page's own.
    }
  }
  return nullptr;  // no window, ever: window.open returns null
}

}  // namespace orvanel::shell::webview
