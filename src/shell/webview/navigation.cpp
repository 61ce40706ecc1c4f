#include "shell/webview/navigation.hpp"

namespace orvanel::shell::webview {

bool navigation_allowed(std::string_view uri, const NavigationRules& rules) {
  const auto url = support::parse_url(uri);
  if (!url) return true;
  for (const auto& rule : rules.rules) {
    if (rule && !rule(*url)) return false;
  }
  return true;
}

NavigationDecision decide_navigation(std::string_view uri, bool user_action, const NavigationRules& rules) {
  if (const auto url = support::parse_url(uri)) {
    const std::string_view scheme = url->scheme();
    if (scheme == "mailto" || scheme == "tel") {
      return user_action ? NavigationDecision::HandToDesktop : NavigationDecision::Drop;
    }
  }
  return navigation_allowed(uri, rules) ? NavigationDecision::Allow : NavigationDecision::Deny;
}

}  // namespace orvanel::shell::webview

namespace orvanel::shell::webview {

std::string desktop_refusal_text(std::string_view uri, bool nothing_installed) {
  const auto url = support::parse_url(uri);
  const bool phone = url && url->scheme() == "tel";
  if (!nothing_installed)
    return phone ? "The program for phone calls could not be started." : "The email program could not be started.";
  return phone ? "No program for phone calls is set up on this computer."
               : "No email program is set up on this computer.";
}

}  // namespace orvanel::shell::webview
