#pragma once

// What the user does on a view's page, for UserActions: the clicks, keys and
// touches that reach the view, the context menu and the download entries
// chosen in it, and which navigations were answered with a page. The
// navigation policy and the downloads ask it what an action vouches for.
// Glue; main thread only.

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/glib_ptr.hpp"
#include "shell/webview/user_actions.hpp"

namespace orvanel::shell::webview {

class ViewUserActions {
 public:
  explicit ViewUserActions(WebKitWebView* view);
  ViewUserActions(const ViewUserActions&) = delete;
  ViewUserActions& operator=(const ViewUserActions&) = delete;

  UserActions& actions() noexcept { return actions_; }

 private:
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self) noexcept;
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
  static gboolean on_key_up(GtkWidget*, GdkEventKey* event, gpointer self) noexcept;
  static gboolean on_touch(GtkWidget*, GdkEvent* event, gpointer self) noexcept;
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                  gpointer self) noexcept;
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) noexcept;

  UserActions actions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // for the menu's entries, which may outlive us
  SignalConnection press_, key_, key_up_, touch_, menu_, decide_;
};

}  // namespace orvanel::shell::webview
