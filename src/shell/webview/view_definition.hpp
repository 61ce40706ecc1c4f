#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "context/config.hpp"
#include "support/result.hpp"

namespace orvanel::shell::webview {

// The web-view half of a window definition, as the host reads it.
struct WebViewDefinition {
  std::string label = "main";
  std::string url;                                              // start address, loaded as given
  std::string app_name;                                         // the product's name, on the offline page
  std::optional<std::string> user_agent;                        // none: the engine's own
  std::optional<std::string> data_directory;                    // as the shell prepared it; none: WebKit's own
  std::optional<std::string> proxy_url;                         // http:// or socks5:// address
  std::optional<std::array<std::uint8_t, 4>> background_color;  // RGBA
  bool drag_drop_enabled = true;
  bool incognito = false;
  bool transparent = false;
  bool focus = true;
  bool javascript_disabled = false;
  bool zoom_hotkeys_enabled = false;
  bool devtools = false;               // never requested by this program
  bool clipboard = false;              // fixed off
  bool autoplay = true;                // fixed on
  bool back_forward_gestures = false;  // fixed off
};

// The start address of a window definition as text: an external address
// unchanged, an app path under the asset scheme's own address.
std::string start_address(const context::WebAppUrl& url);

// Reads the fields the web view host uses from `window`. The `devtools` key
// is not read: developer tools stay off whatever it says.
WebViewDefinition view_definition(const context::WindowConfig& window, const std::string& app_name = {});

// The proxy URI of a view's proxy address: its scheme ("http" or "socks5"),
// "://", its host and, when the address carries one other than the scheme's
// default, ":" and its port; path, user and the rest are dropped. Another
// scheme, no host or an address that does not parse is an "invalid proxy
// address" error.
Result<std::string> proxy_uri(const std::string& address);

}  // namespace orvanel::shell::webview
