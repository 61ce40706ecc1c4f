#pragma once

// The names under which pages reach the shell. Pure.

#include <string_view>

namespace orvanel::shell::webview {

// The name of the script message handler and of the request scheme.
inline constexpr std::string_view kIpcName = "ipc";
// The app-asset scheme.
inline constexpr std::string_view kAssetScheme = "shell";

}  // namespace orvanel::shell::webview
