/*
 * Translates a window's configuration into the plain values a web view is built from, and checks
 * proxy addresses. view_definition() copies fields and turns addresses into text without rejecting
 * anything; a bad proxy scheme comes to light only when proxy_uri() is called on the stored
 * address.
 */
#include "shell/webview/view_definition.hpp"

#include "support/url.hpp"

namespace orvanel::shell::webview {

std::string start_address(const context::WebAppUrl& url) {
  if (url.kind == context::WebAppUrl::Kind::App) {
    std::string path = url.app_path;
    // One leading slash goes because the prefix ends in one: "/index.html" and "index.html" give
    // the same address, and an empty path gives the root.
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    return "shell://localhost/" + path;
  }
  return url.url.href();
}

WebViewDefinition view_definition(const context::WindowConfig& window, const std::string& app_name) {
  WebViewDefinition d;
  d.label = window.label;
  d.url = start_address(window.url);
  d.app_name = app_name.empty() ? window.title : app_name;
  d.user_agent = window.user_agent;
  d.data_directory = window.data_directory;
  if (window.proxy_url) d.proxy_url = window.proxy_url->href();
  // The order matters: the array is later read by position as red, green, blue and alpha.
  if (const auto& c = window.background_color) d.background_color = std::array<std::uint8_t, 4>{c->r, c->g, c->b, c->a};
  d.drag_drop_enabled = window.drag_drop_enabled;
  d.incognito = window.incognito;
  d.transparent = window.transparent;
  d.focus = window.focus;
  d.javascript_disabled = window.javascript_disabled;
  d.zoom_hotkeys_enabled = window.zoom_hotkeys_enabled;
  return d;
}

Result<std::string> proxy_uri(const std::string& address) {
  const auto url = support::parse_url(address);
  if (!url || !url->host() || (url->scheme() != "http" && url->scheme() != "socks5")) {
    return Error{"invalid proxy address: " + address};
  }
  std::string uri = url->scheme() + "://" + *url->host();
  if (url->port()) uri += ":" + std::to_string(*url->port());
  return uri;
}

}  // namespace orvanel::shell::webview
