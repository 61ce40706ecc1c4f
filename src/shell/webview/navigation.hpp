#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url.hpp"

namespace orvanel::shell::webview {

// One navigation rule: true allows the address.
using NavigationRule = std::function<bool(const support::Url&)>;

// The application's rule first (when any), then the command groups' rules in
// registration order.
struct NavigationRules {
  std::vector<NavigationRule> rules;
};

// Text that does not parse as an address is allowed; otherwise the first
// rule that denies decides, and with none denying the address is allowed.
bool navigation_allowed(std::string_view uri, const NavigationRules& rules);

// What becomes of an address the view is asked to go to.
enum class NavigationDecision {
  Allow,
  Deny,
  // An email or phone address (mailto:, tel:), which the engine cannot
  // show: the user clicked it, so it goes to the user's program for it.
  HandToDesktop,
  // Such an address a page went to on its own, or again within the same
  // click: nothing happens.
  Drop,
};

// Email and phone addresses first (the rules are for pages, and no page can
// show these), then navigation_allowed. `user_action`: an action of the
// user's vouches for this navigation (UserActions).
NavigationDecision decide_navigation(std::string_view uri, bool user_action, const NavigationRules& rules);

// What the user is told when the desktop could not take an email or phone
// address: nothing is installed for it (`nothing_installed`), or the program
// for it could not be started.
std::string desktop_refusal_text(std::string_view uri, bool nothing_installed);

// Page-load progress as the view reports it.
enum class PageLoad { Started, Finished };

}  // namespace orvanel::shell::webview
