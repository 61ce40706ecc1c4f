#include "shell/webview/window_origin.hpp"

#include "support/url.hpp"

namespace orvanel::shell::webview {

std::string window_origin(std::string_view start_address) {
  const auto url = support::parse_url(start_address);
  if (!url || url->scheme() == "data") return "null";
  std::string origin = url->scheme() + "://" + url->host().value_or("");
  // Url::port() is already empty for a scheme's default port.
  if (const auto port = url->port()) origin += ":" + std::to_string(*port);
  return origin;
}

}  // namespace orvanel::shell::webview
