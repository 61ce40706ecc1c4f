#pragma once

#include <functional>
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

// Page-load progress as the view reports it.
enum class PageLoad { Started, Finished };

}  // namespace orvanel::shell::webview
