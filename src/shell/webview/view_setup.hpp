#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "page_script_files.hpp"

namespace orvanel::shell::webview {

// The message shim, always the first script of every page: `window.ipc`
// (shell/bridge/scripts/shim.js).
inline constexpr std::string_view kMessageShim = generated::kMessageShimSource;

// The name of the script message handler and of the request scheme.
inline constexpr std::string_view kIpcName = "ipc";
// The app-asset scheme.
inline constexpr std::string_view kAssetScheme = "shell";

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

// The origin the built-in schemes answer for: "null" for a data: address,
// else scheme "://" host and ":" port when the port is not the default.
std::string window_origin(std::string_view start_address);

// WebDriver automation is allowed only when the variable is exactly "true".
bool automation_requested(const char* value);

}  // namespace orvanel::shell::webview
