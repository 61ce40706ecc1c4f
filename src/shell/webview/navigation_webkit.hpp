#pragma once

// Where a view's pages may go: every navigation action passes the view's
// rules; an email or phone link the user clicks goes to the user's program
// for it, the page staying as it is, once per user action; and what the
// user's actions led to is told to the view's UserActions, which tell a
// download the user wanted from one a page started on its own. Glue over
// decide_navigation; main thread only.

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/glib_ptr.hpp"
#include "shell/webview/navigation.hpp"
#include "shell/webview/user_actions.hpp"
#include "shell/window/notice_stack_gtk.hpp"

namespace orvanel::shell::webview {

class NavigationPolicy {
 public:
  // `actions` must outlive this; `notices` says what the desktop refused.
  NavigationPolicy(WebKitWebView* view, NavigationRules rules, UserActions& actions,
                   std::shared_ptr<window::NoticeStack> notices);
  NavigationPolicy(const NavigationPolicy&) = delete;
  NavigationPolicy& operator=(const NavigationPolicy&) = delete;

  // An email or phone address to the user's program for it; a notice when
  // the desktop cannot take it.
  void hand_to_desktop(const std::string& uri);

 private:
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) noexcept;

  WebKitWebView* view_;
  NavigationRules rules_;
  UserActions& actions_;
  std::shared_ptr<window::NoticeStack> notices_;
  SignalConnection decide_;
};

}  // namespace orvanel::shell::webview
