/*
 * Tests a parsed address against the rules in order, skipping empty std::function entries, whose
 * call would throw.
 */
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

}  // namespace orvanel::shell::webview
