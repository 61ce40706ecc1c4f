/*
 * Builds a fresh script list on each call, in injection order; the bridge's scripts keep their own
 * frame setting, while the two added here run in the top frame only.
 */
#include "shell/webview/view_setup.hpp"

namespace orvanel::shell::webview {

std::vector<InitScript> initialization_scripts(const std::vector<InitScript>& bridge_scripts, bool zoom_hotkeys) {
  std::vector<InitScript> scripts;
  scripts.reserve(bridge_scripts.size() + 1);
  scripts.push_back(InitScript{std::string{kMessageShim}, true});
  scripts.insert(scripts.end(), bridge_scripts.begin(), bridge_scripts.end());
  if (zoom_hotkeys) scripts.push_back(InitScript{std::string{kZoomScript}, true});
  return scripts;
}

}  // namespace orvanel::shell::webview
