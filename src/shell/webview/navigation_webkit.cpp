#include "shell/webview/navigation_webkit.hpp"

#include <utility>

#include "shell/desktop/open_gtk.hpp"
#include "shell/window/toplevel_gtk.hpp"

namespace orvanel::shell::webview {

namespace {

constexpr std::chrono::seconds kRefusalLifetime{12};

}  // namespace

NavigationPolicy::NavigationPolicy(WebKitWebView* view, NavigationRules rules, UserActions& actions,
                                   std::shared_ptr<window::NoticeStack> notices)
    : view_{view}, rules_{std::move(rules)}, actions_{actions}, notices_{std::move(notices)} {
  decide_ = SignalConnection{view, g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this)};
}

void NavigationPolicy::hand_to_desktop(const std::string& uri) {
  std::weak_ptr<window::NoticeStack> notices = notices_;
  desktop::open_address(window::window_of(GTK_WIDGET(view_)), uri, [notices, uri](desktop::Handed handed) {
    if (handed == desktop::Handed::Yes) return;
    if (const auto stack = notices.lock()) {
      stack->show({desktop_refusal_text(uri, handed == desktop::Handed::NoHandler),
                   std::nullopt,
                   {},
                   std::chrono::milliseconds{kRefusalLifetime},
                   {}});
    }
  });
}

gboolean NavigationPolicy::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) noexcept {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* self = static_cast<NavigationPolicy*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return FALSE;
  const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  const bool redirect = webkit_navigation_action_is_redirect(action) != FALSE;
  try {
    const bool vouched = self->actions_.navigation(uri, gesture, redirect, ActionClock::now());
    switch (decide_navigation(uri, vouched, self->rules_)) {
      case NavigationDecision::Allow:
        webkit_policy_decision_use(decision);
        break;
      case NavigationDecision::HandToDesktop:
        self->actions_.handed_over(uri);
        self->hand_to_desktop(uri);
        webkit_policy_decision_ignore(decision);
        break;
      case NavigationDecision::Deny:
      case NavigationDecision::Drop:
        webkit_policy_decision_ignore(decision);
        break;
    }
  } catch (...) {
    // Nothing may unwind into the engine; what could not be decided is not allowed.
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

}  // namespace orvanel::shell::webview
