#pragma once

// A page's requests for new windows (links with a target of their own,
// window.open): no window opens and window.open returns null, as ever, but
// one the user's click asked for is fetched in the view and saved when it is
// a download, or told in a notice ("Open here", "Copy link") when it would
// have been a page. Glue over decide_new_window; main thread only.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "shell/glib_ptr.hpp"
#include "shell/webview/downloads/downloads_webkit.hpp"
#include "shell/webview/navigation_webkit.hpp"
#include "shell/webview/new_windows.hpp"
#include "shell/webview/user_actions.hpp"
#include "shell/window/notice_stack_gtk.hpp"

namespace orvanel::shell::webview {

class NewWindows {
 public:
  // `actions`, `downloads` and `navigation` (the view's) must outlive this.
  NewWindows(WebKitWebView* view, UserActions& actions, ViewDownloads& downloads, NavigationPolicy& navigation,
             std::shared_ptr<window::NoticeStack> notices, std::string app_name);
  NewWindows(const NewWindows&) = delete;
  NewWindows& operator=(const NewWindows&) = delete;

 private:
  void request(const std::string& uri, const std::string& method, bool user_gesture);
  // The notice for a new window not opened; with "Open here" when the
  // address may be loaded again.
  void tell(const std::string& uri, bool open_here);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) noexcept;

  WebKitWebView* view_;
  UserActions& actions_;
  ViewDownloads& downloads_;
  NavigationPolicy& navigation_;
  std::shared_ptr<window::NoticeStack> notices_;
  std::string app_name_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the notices' buttons
  SignalConnection create_;
};

}  // namespace orvanel::shell::webview
