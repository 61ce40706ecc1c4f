#pragma once

#include <string>
#include <string_view>

namespace orvanel::shell::webview {

// The origin the built-in schemes answer for: "null" for a data: address,
// else scheme "://" host and ":" port when the port is not the default. Pure.
// A URL origin (of the address the window opens), not a screen position.
std::string window_origin(std::string_view start_address);

}  // namespace orvanel::shell::webview
