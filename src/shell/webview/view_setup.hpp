#pragma once

// The scripts every view gets at document start, in their order.

#include <string>
#include <string_view>
#include <vector>

#include "page_script_files.hpp"

namespace orvanel::shell::webview {

// The message shim, always the first script of every page: `window.ipc`
// (shell/bridge/scripts/shim.js).
inline constexpr std::string_view kMessageShim = generated::kMessageShimSource;

// A script installed ahead of every page script, at document start.
struct InitScript {
  std::string source;
  bool top_frame_only = true;
  bool operator==(const InitScript&) const = default;
};

// The one place where the initialization scripts of a view are put in order:
// the message shim, then the bridge's scripts as the caller gives them, then
// the zoom script when asked for.
std::vector<InitScript> initialization_scripts(const std::vector<InitScript>& bridge_scripts,
                                               bool zoom_hotkeys = false);

// Ctrl with "-", "=", "+", "0" and Ctrl with the wheel ask the bridge for a
// zoom level between 0.2 and 10; installed only when zoom hotkeys are on
// (shell/bridge/scripts/zoom.js).
inline constexpr std::string_view kZoomScript = generated::kZoomScriptSource;

}  // namespace orvanel::shell::webview
